// run_in_turns: times whole runs of several commands in turns, round by round,
// and prints each command's median, its ratio to the first and its step on the one before.
//   run_in_turns ROUNDS FOLDER -- COMMAND [ARG]... [-- COMMAND [ARG]...]...
//
// Each round runs every command once in FOLDER, from process start to exit;
// the order moves on by one place each round, so that a drift of a shared
// machine falls on every command alike. Standard output of every run is one
// pipe that a thread reads as it is written (a pipe that is never read
// fills up and stops the writer; a harness reads as it goes), standard
// error the null device. The figures are medians over the rounds of each
// round's own time, ratio to the first command and difference to the
// command before: paired, so that the noise of the machine cancels.
// Under `taskset -c 0,1` every run is pinned to those two cores.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int WARM_UP_ROUNDS = 3;

struct Command {
    std::vector<char*> words;  // ends in a null pointer, for posix_spawnp
    std::string text;
    std::vector<double> micros;  // one per round
    int failures = 0;
};

// The value at `fraction` of the way through the sorted values.
double quantile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const double place = fraction * static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(place + 0.5)];
}

// One whole run of `command` with the descriptors of `actions`; its wall
// time in microseconds, from before the spawn to after the wait.
double time_one_run(Command& command, const posix_spawn_file_actions_t& actions) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed = posix_spawnp(&child, command.words[0], &actions, nullptr, command.words.data(), environ);
    if (failed != 0) {
        std::fprintf(stderr, "run_in_turns: cannot start %s: %s\n", command.words[0], std::strerror(failed));
        std::exit(2);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++command.failures;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Command> commands;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else if (!commands.empty()) {
            Command& command = commands.back();
            command.words.push_back(argv[i]);
            if (!command.text.empty()) command.text += ' ';
            command.text += argv[i];
        }
    }
    const long rounds = argc > 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    const bool empty_command =
        std::any_of(commands.begin(), commands.end(), [](const Command& c) { return c.words.empty(); });
    if (rounds < 1 || commands.empty() || empty_command) {
        std::fprintf(stderr, "usage: run_in_turns ROUNDS FOLDER -- COMMAND [ARG]... [-- COMMAND [ARG]...]...\n");
        return 2;
    }
    if (chdir(argv[2]) != 0) {
        std::fprintf(stderr, "run_in_turns: cannot enter %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    for (Command& command : commands) command.words.push_back(nullptr);

    int ends[2];
    if (pipe(ends) != 0) return 2;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    std::thread reader([from = ends[0]] {
        char bytes[65536];
        while (read(from, bytes, sizeof bytes) > 0) {}
    });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const std::size_t count = commands.size();
    for (int warm = 0; warm < WARM_UP_ROUNDS; ++warm) {
        for (Command& command : commands) time_one_run(command, actions);
    }
    for (Command& command : commands) command.failures = 0;
    for (long round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            Command& command = commands[(turn + static_cast<std::size_t>(round)) % count];
            command.micros.push_back(time_one_run(command, actions));
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    reader.join();

    std::printf("%ld rounds in turns, medians of each round's figures\n", rounds);
    std::printf("%10s %8s %17s %10s  %s\n", "median us", "x first", "quartiles", "step us", "command");
    for (std::size_t which = 0; which < count; ++which) {
        std::vector<double> ratios, steps;
        for (std::size_t round = 0; round < static_cast<std::size_t>(rounds); ++round) {
            ratios.push_back(commands[which].micros[round] / commands[0].micros[round]);
            if (which > 0) steps.push_back(commands[which].micros[round] - commands[which - 1].micros[round]);
        }
        std::printf("%10.0f %8.3f   [%.3f, %.3f] ", quantile(commands[which].micros, 0.5), quantile(ratios, 0.5),
                    quantile(ratios, 0.25), quantile(ratios, 0.75));
        if (which > 0) {
            std::printf("%+10.0f", quantile(steps, 0.5));
        } else {
            std::printf("%10s", "");
        }
        std::printf("  %s", commands[which].text.c_str());
        if (commands[which].failures != 0) std::printf("  (%d runs failed)", commands[which].failures);
        std::printf("\n");
    }
    return 0;
}
