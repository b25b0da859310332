/* Times commands side by side: each round runs every case once, in an order that
 * rotates from round to round so that no case always follows another, with
 * standard input, output and error on /dev/null. A case is one or more commands
 * run one after the other and timed as a whole.
 *
 *   runner ROUNDS 'label=cmd arg ...[;cmd arg ...]' ...
 *
 * Arguments are split at blanks (no quoting). For each case it prints one line:
 * label, median, 10th and 90th percentile in microseconds, failed runs. */
#define _POSIX_C_SOURCE 200809L
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

enum { max_cases = 32, max_cmds = 4, max_args = 16, warm_up_rounds = 5 };

struct command {
  char *argv[max_args + 1];
};

struct bench_case {
  char *label;
  struct command cmds[max_cmds];
  int ncmds;
  double *micros;
  int failures;
};

static void parse_case(char *arg, struct bench_case *c) {
  char *eq = strchr(arg, '=');
  if (eq == NULL) {
    fprintf(stderr, "runner: no label in '%s'\n", arg);
    exit(2);
  }
  *eq = '\0';
  c->label = arg;
  char *cmd_save = NULL;
  for (char *cmd = strtok_r(eq + 1, ";", &cmd_save); cmd != NULL && c->ncmds < max_cmds;
       cmd = strtok_r(NULL, ";", &cmd_save)) {
    struct command *k = &c->cmds[c->ncmds++];
    int n = 0;
    char *arg_save = NULL;
    for (char *a = strtok_r(cmd, " ", &arg_save); a != NULL && n < max_args;
         a = strtok_r(NULL, " ", &arg_save))
      k->argv[n++] = a;
    k->argv[n] = NULL;
  }
}

static double now_micros(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Runs the case's commands in turn; false when one of them did not exit with 0. */
static int run_case(const struct bench_case *c, const posix_spawn_file_actions_t *quiet) {
  int ok = 1;
  for (int i = 0; i < c->ncmds; ++i) {
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, c->cmds[i].argv[0], quiet, NULL, c->cmds[i].argv, environ) != 0)
      return 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = 0;
  }
  return ok;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: runner ROUNDS 'label=cmd args[;cmd args]' ...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  int ncases = argc - 2;
  if (rounds < 1 || ncases > max_cases) return 2;
  static struct bench_case cases[max_cases];
  for (int i = 0; i < ncases; ++i) {
    parse_case(argv[i + 2], &cases[i]);
    cases[i].micros = calloc((size_t)rounds, sizeof(double));
  }

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", 0 /* O_RDONLY */, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", 1 /* O_WRONLY */, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", 1 /* O_WRONLY */, 0);

  for (int r = -warm_up_rounds; r < rounds; ++r) {
    for (int j = 0; j < ncases; ++j) {
      struct bench_case *c = &cases[(j + (r < 0 ? 0 : r)) % ncases];
      double start = now_micros();
      int ok = run_case(c, &quiet);
      double took = now_micros() - start;
      if (r < 0) continue;
      c->micros[r] = took;
      if (!ok) c->failures++;
    }
  }

  for (int i = 0; i < ncases; ++i) {
    struct bench_case *c = &cases[i];
    qsort(c->micros, (size_t)rounds, sizeof(double), by_value);
    printf("%s %.0f %.0f %.0f %d\n", c->label, c->micros[rounds / 2], c->micros[rounds / 10],
           c->micros[rounds * 9 / 10], c->failures);
  }
  return 0;
}
