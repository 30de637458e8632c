// run_in_turns: times whole runs of several commands in turns, round by round,
// and prints each command's median, its ratio to the first and its step on the one before.
//   run_in_turns ROUNDS FOLDER -- COMMAND [ARG]... [-- COMMAND [ARG]...]...
// A command may be given after another separator instead of `--`:
//   --then   run straight after the command before it in every round, untimed
//            (a run that pays for what the command before left behind)
//   --base   timed; every command's saving is its difference to this one
//   --floor  timed; every command's own work is its time less this one's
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
    bool untimed = false;  // run after the command before it, not in the figures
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

// The median over the rounds of the difference between two commands' times.
double median_difference(const Command& command, const Command& other) {
    std::vector<double> differences;
    for (std::size_t round = 0; round < command.micros.size(); ++round) {
        differences.push_back(command.micros[round] - other.micros[round]);
    }
    return quantile(differences, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Command> commands;
    std::size_t base = 0, floor = 0;  // 0: none; else the command's place + 1
    bool misplaced = false;
    for (int i = 3; i < argc; ++i) {
        const bool then = std::strcmp(argv[i], "--then") == 0;
        if (std::strcmp(argv[i], "--") == 0 || then || std::strcmp(argv[i], "--base") == 0 ||
            std::strcmp(argv[i], "--floor") == 0) {
            misplaced = misplaced || (then && commands.empty());
            commands.emplace_back().untimed = then;
            if (std::strcmp(argv[i], "--base") == 0) base = commands.size();
            if (std::strcmp(argv[i], "--floor") == 0) floor = commands.size();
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
    if (rounds < 1 || commands.empty() || empty_command || misplaced) {
        std::fprintf(stderr, "usage: run_in_turns ROUNDS FOLDER -- COMMAND [ARG]... "
                             "[--|--then|--base|--floor COMMAND [ARG]...]...\n");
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

    // The timed commands in turns; an untimed one goes with the one before it.
    std::vector<std::size_t> timed;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!commands[i].untimed) timed.push_back(i);
    }
    const std::size_t count = timed.size();
    const auto run_with_followers = [&](std::size_t which, bool keep) {
        Command& command = commands[which];
        const double micros = time_one_run(command, actions);
        if (keep) command.micros.push_back(micros);
        for (std::size_t next = which + 1; next < commands.size() && commands[next].untimed; ++next) {
            time_one_run(commands[next], actions);
        }
    };
    for (int warm = 0; warm < WARM_UP_ROUNDS; ++warm) {
        for (const std::size_t which : timed) run_with_followers(which, false);
    }
    for (Command& command : commands) command.failures = 0;
    for (long round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            run_with_followers(timed[(turn + static_cast<std::size_t>(round)) % count], true);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    reader.join();

    std::printf("%ld rounds in turns, medians of each round's figures\n", rounds);
    std::printf("%10s %8s %17s %10s", "median us", "x first", "quartiles", "step us");
    if (base != 0) std::printf(" %10s", "saving us");
    if (floor != 0) std::printf(" %10s", "own us");
    std::printf("  %s\n", "command");
    const Command& first = commands[timed[0]];
    for (std::size_t place = 0; place < count; ++place) {
        const Command& command = commands[timed[place]];
        std::vector<double> ratios;
        for (std::size_t round = 0; round < static_cast<std::size_t>(rounds); ++round) {
            ratios.push_back(command.micros[round] / first.micros[round]);
        }
        std::printf("%10.0f %8.3f   [%.3f, %.3f] ", quantile(command.micros, 0.5), quantile(ratios, 0.5),
                    quantile(ratios, 0.25), quantile(ratios, 0.75));
        if (place > 0) {
            std::printf("%+10.0f", median_difference(command, commands[timed[place - 1]]));
        } else {
            std::printf("%10s", "");
        }
        if (base != 0) std::printf(" %+10.0f", median_difference(commands[base - 1], command));
        if (floor != 0) std::printf(" %+10.0f", median_difference(command, commands[floor - 1]));
        std::printf("  %s", command.text.c_str());
        if (command.failures != 0) std::printf("  (%d runs failed)", command.failures);
        std::printf("\n");
    }
    for (const Command& command : commands) {
        if (command.untimed && command.failures != 0) {
            std::printf("untimed %s: %d runs failed\n", command.text.c_str(), command.failures);
        }
    }
    return 0;
}
