import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

const output = process.env.VANOKU_UI_OUT ?? 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One page shell for every address: the desktop host and the service both fall back to index.html.
    // VANOKU_UI_OUT names another output directory (test builds with the test pages).
    adapter: adapter({ pages: output, assets: output, fallback: 'index.html', strict: false }),
    env: { publicPrefix: 'PUBLIC_' },
  },
};

export default config;
