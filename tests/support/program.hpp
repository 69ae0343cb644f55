// Runs one of the project's programs as a separate process and captures its
// stdout and stderr bytes and its exit status, for the program tests.
#ifndef ASTROKIT_TESTS_SUPPORT_PROGRAM_HPP
#define ASTROKIT_TESTS_SUPPORT_PROGRAM_HPP

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.hpp"

extern char **environ;

namespace program_test {

struct result {
    std::string out, err;
    int status = -1; // exit status, or -1 when the process did not exit normally
};

// Runs `program` with argv = {program, args...}, or with an empty argv when
// `with_argv0` is false. Stdout goes to `out_path` when one is given (such as
// /dev/full), else it is captured like stderr.
inline result run(const char *program, const std::vector<std::string> &args,
                  const char *out_path = nullptr, bool with_argv0 = true) {
    support::temp_dir dir;
    if (dir.path().empty()) return {};
    const std::string out_file = dir.file("out"), err_file = dir.file("err");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path ? out_path : out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char *> argv;
    if (with_argv0) argv.push_back(const_cast<char *>(program));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    result r;
    pid_t pid;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (!out_path) r.out = support::read_file(out_file);
    r.err = support::read_file(err_file);
    return r;
}

} // namespace program_test

#endif // ASTROKIT_TESTS_SUPPORT_PROGRAM_HPP
