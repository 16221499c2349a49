// The rules of the module layout (see README.md beside this file), checked over the source so that a
// new module cannot break them unnoticed.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const LIB = import.meta.dirname;
const FEATURES = readdirSync(LIB).filter((d) => statSync(join(LIB, d)).isDirectory() && !['api', 'core', 'shared'].includes(d));

function files(dir: string, keep: (name: string) => boolean): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return files(path, keep);
    return keep(name) && !name.endsWith('.test.ts') ? [path] : [];
  });
}

const imports = (source: string) => [...source.matchAll(/(?:from|import)\s*\(?\s*['"]([^'"]+)['"]/g)].map((m) => m[1]);

describe('module rules', () => {
  it('the shared layer imports no feature', () => {
    expect(FEATURES).toEqual(expect.arrayContaining(['documents', 'directory', 'context', 'settings']));
    const offending = files(join(LIB, 'shared'), (n) => /\.(ts|svelte)$/.test(n)).flatMap((file) =>
      imports(readFileSync(file, 'utf8'))
        .filter((spec) => FEATURES.some((f) => spec.startsWith(`$lib/${f}/`) || spec.startsWith(`../../${f}/`) || spec.startsWith(`../${f}/`)))
        .map((spec) => `${relative(LIB, file)} imports ${spec}`),
    );
    expect(offending).toEqual([]);
  });

  it('no component names a service address: each module keeps them in its api.ts', () => {
    const offending = files(LIB, (n) => n.endsWith('.svelte')).filter((file) => /['"`]\/api\//.test(readFileSync(file, 'utf8')));
    expect(offending.map((f) => relative(LIB, f))).toEqual([]);
  });
});
