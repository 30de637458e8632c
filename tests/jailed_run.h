// Runs a program with a folder as its root and some of its standard streams
// closed, where there is no /dev/null to fill them: for the tests that no
// file of a run takes descriptor 0, 1 or 2. Needs root (chroot).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace gazconv::testing {

// JAIL_STATUS_NO_ROOT: the folder could not be made the root; otherwise the
// program's exit status, 127 where it does not start there (a program that
// is not linked statically), or -1 where it did not exit.
inline constexpr int JAIL_STATUS_NO_ROOT = 126;

inline int run_jailed(const std::filesystem::path& jail, const std::vector<int>& closed,
                      const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        for (int descriptor = 0; descriptor <= 2; ++descriptor) dup2(null, descriptor);
        for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
        if (chroot(jail.c_str()) != 0 || chdir("/") != 0) _exit(JAIL_STATUS_NO_ROOT);
        for (const int descriptor : closed) close(descriptor);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
    return WEXITSTATUS(raw);
}

}  // namespace gazconv::testing
