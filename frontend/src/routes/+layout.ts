// The pages run only inside the program's window; nothing is rendered ahead of time.
export const ssr = false;
