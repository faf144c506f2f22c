// git for the browser tests' own repositories: without the user's configuration, with a
// fixed identity, so that a commit is made the same way on every machine.
import { execFileSync } from "node:child_process";

export function git(dir, ...args) {
  return execFileSync("git", args, {
    cwd: dir,
    env: {
      ...process.env,
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_CONFIG_GLOBAL: "/dev/null",
      GIT_AUTHOR_NAME: "Test",
      GIT_AUTHOR_EMAIL: "test@example.com",
      GIT_COMMITTER_NAME: "Test",
      GIT_COMMITTER_EMAIL: "test@example.com",
    },
  }).toString();
}
