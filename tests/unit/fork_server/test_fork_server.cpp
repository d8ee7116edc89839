// fork_launcher and the fork server: a case forked by the server must be the process that starting
// the program directly would have made, as far as the case and CTest can tell.

#include "fork_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Absolute path of this test binary, read from /proc/self/exe in main with argv[0] as fallback; it
// is the program the launcher is asked to run.
std::string gSelf;

// What the probe side of this program does when the launcher starts it with --probe-*.
[[noreturn]] void probe(int argc, char** argv) {
    // argv[1] chooses how the probe ends; any further arguments are echoed as arg lines.
    const std::string what = argv[1];
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        std::_Exit(90);
    // Reports what run compares as key=value lines: the working folder, PROBE_VALUE (empty when
    // unset) and the parent pid.
    std::printf("cwd=%s\nenv=%s\nparent=%d\n", cwd,
                std::getenv("PROBE_VALUE") ? std::getenv("PROBE_VALUE") : "", static_cast<int>(::getppid()));
    for (int i = 2; i < argc; ++i)
        std::printf("arg=%s\n", argv[i]);
    // Flushed before every ending, because _Exit and death by SIGTERM do not flush stdio buffers.
    std::fflush(stdout);
    if (what.rfind("--probe-exit=", 0) == 0)
        std::exit(std::atoi(what.c_str() + 13));
    if (what == "--probe-signal")
        ::raise(SIGTERM);
    if (what.rfind("--probe-sleep=", 0) == 0) {
        // 14 is the length of --probe-sleep=. The rest names a file that gets this pid so the test
        // can find the case, which then waits for a signal forever.
        std::ofstream(what.substr(14)) << ::getpid() << std::endl;
        for (;;)
            ::pause();
    }
    // Reached on an unknown --probe- argument, or if raise returns.
    std::_Exit(91);
}

struct Outcome {
    int status = 0;
    std::map<std::string, std::string> said;  // the probe's key=value lines (last one wins)
    std::vector<std::string> args;
    // pid of the fork_launcher started for this run, compared with the parent the probe reports.
    pid_t launcher = 0;
};

// Starts fork_launcher on this program with the given probe arguments and environment additions.
pid_t startLauncher(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const std::string& folder, int outFd) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the child changes its environment, folder and stdout, so the launcher, and whatever
        // it starts, inherits them while the test process stays as it was.
        for (const auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        if (::chdir(folder.c_str()) != 0)
            std::_Exit(92);
        ::dup2(outFd, 1);
        // The launcher path is fixed at build time; its arguments are this binary followed by the
        // probe arguments.
        std::vector<std::string> all{CORVANE_FORK_LAUNCHER, gSelf};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // 92 and 93 mark a failed chdir or exec in the child, apart from the probe's own 90 and
        // 91.
        std::_Exit(93);
    }
    return pid;
}

Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
            const std::string& folder = "/") {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of exec'd programs. Only the dup2 copy on stdout is inherited,
    // so the read sees EOF once every holder of that copy has gone.
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    Outcome r;
    r.launcher = startLauncher(args, env, folder, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string out;
    char buf[512];
    // Reads to EOF; this needs the parent's own write end closed first, as it is just above.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(r.launcher, &r.status, 0);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // arg lines are also kept in order here, since said keeps only the last one.
        if (line.compare(0, eq, "arg") == 0)
            r.args.push_back(line.substr(eq + 1));
        r.said[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

// Each test talks to servers of its own: the key of a server includes the environment.
std::map<std::string, std::string> ownServer(const std::string& name) {
    // The pid suffix keeps concurrent runs of this binary on separate servers; the variable set to
    // 1 turns the server on.
    return {{"CORVANE_TEST_FORK_SERVER", "1"}, {"FORK_SERVER_TEST", name + std::to_string(::getpid())}};
}

TEST(ForkServer, TheCaseGetsItsArgumentsEnvironmentFolderAndOutputAndEndsTheLauncherAsItEnded) {
    const fs::path folder = fs::temp_directory_path() / ("fork-case-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto env = ownServer("case");
    env["PROBE_VALUE"] = "first value";
    const Outcome first = run({"--probe-exit=7", "one", "two words"}, env, folder.string());
    ASSERT_TRUE(WIFEXITED(first.status));
    EXPECT_EQ(WEXITSTATUS(first.status), 7);
    EXPECT_EQ(first.said.at("cwd"), folder.string());
    EXPECT_EQ(first.said.at("env"), "first value");
    EXPECT_EQ(first.args, (std::vector<std::string>{"one", "two words"}));
    // Forked by a server, not started by the launcher itself.
    EXPECT_NE(first.said.at("parent"), std::to_string(first.launcher));

    const Outcome second = run({"--probe-exit=0"}, env, "/");
    ASSERT_TRUE(WIFEXITED(second.status));
    EXPECT_EQ(WEXITSTATUS(second.status), 0);
    EXPECT_EQ(second.said.at("cwd"), "/");
    EXPECT_EQ(second.said.at("parent"), first.said.at("parent")) << "the second case reuses the server";

    // Another environment is another server: its start saw a different environment.
    env["PROBE_VALUE"] = "second value";
    const Outcome third = run({"--probe-exit=0"}, env);
    EXPECT_EQ(third.said.at("env"), "second value");
    EXPECT_NE(third.said.at("parent"), first.said.at("parent"));

    const Outcome killed = run({"--probe-signal"}, env);
    ASSERT_TRUE(WIFSIGNALED(killed.status));
    EXPECT_EQ(WTERMSIG(killed.status), SIGTERM);
    fs::remove_all(folder);
}

TEST(ForkServer, TurnedOffTheLauncherStartsTheProgramItself) {
    auto env = ownServer("off");
    env["CORVANE_TEST_FORK_SERVER"] = "0";
    const Outcome r = run({"--probe-exit=3"}, env);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 3);
    // With the server off the launcher execs the probe in its own process, so the probe's parent
    // is this test.
    EXPECT_EQ(r.said.at("parent"), std::to_string(::getpid())) << "exec'd in place of the launcher";
}

TEST(ForkServer, KillingTheLauncherEndsTheCase) {
    const fs::path pidFile = fs::temp_directory_path() / ("fork-sleep-" + std::to_string(::getpid()));
    fs::remove(pidFile);
    int devNull = ::open("/dev/null", O_WRONLY);
    const pid_t launcher =
        startLauncher({"--probe-sleep=" + pidFile.string()}, ownServer("kill"), "/", devNull);
    ::close(devNull);
    pid_t casePid = 0;
    // Polls for up to 600 × 50 ms, 30 seconds, until the case has written its pid.
    for (int i = 0; i < 600 && casePid == 0; ++i) {
        std::ifstream(pidFile) >> casePid;
        if (casePid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(casePid, 0) << "the case never started";
    ASSERT_EQ(::kill(launcher, SIGKILL), 0);  // what CTest does to a case past its time
    ::waitpid(launcher, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
        // Signal 0 only tests that the pid exists, and ESRCH means it is gone. An ended but
        // unreaped process still exists, so this also waits for its parent to reap it.
        gone = ::kill(casePid, 0) != 0 && errno == ESRCH;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the case outlived its launcher";
    fs::remove(pidFile);
}

}  // namespace

int main(int argc, char** argv) {
    // Called before the probe check and test setup, so a start of this binary as a fork server is
    // dealt with first.
    corvane::test::serveForkRequestsIfAsked(argc, argv);
    // A --probe- first argument means this binary was started as a case; probe does not return.
    if (argc >= 2 && std::strncmp(argv[1], "--probe-", 8) == 0)
        probe(argc, argv);
    char self[4096] = {};
    // readlink does not add a terminator, so the string is built from the length n, with one byte
    // of the buffer left spare.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    gSelf = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : argv[0];
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
