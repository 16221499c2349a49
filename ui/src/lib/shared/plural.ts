/** A count with its noun: "1 member", "3 members", "0 items"; `many` for nouns whose plural is not "+s". */
export function plural(count: number, one: string, many = `${one}s`): string {
  return `${count} ${count === 1 ? one : many}`;
}
