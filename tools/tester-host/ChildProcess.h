#pragma once

// A program run as a child process whose standard output (and error) is read
// line by line through a pipe, or written to a descriptor of the caller's;
// stopped with SIGTERM when the object ends. The child is killed when the
// thread that started it ends (the parent-death signal), so a host killed
// with SIGKILL leaves no child behind. Plain POSIX, so a host that has no Qt
// application yet can use it. Shared by the tester host and the tests that
// start the stand-in desktop.

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    // Starts `program` with `arguments`, its output read through ReadLine;
    // false when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const bool started = Spawn(program, arguments, fds[1]);
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            return false;
        }
        out = fds[0];
        return true;
    }

    // Starts `program` with `arguments`, its standard output and error
    // written to `output` (which stays the caller's); false when it could not
    // be started.
    bool StartWritingTo(const std::string& program, const std::vector<std::string>& arguments, int output)
    {
        return Spawn(program, arguments, output);
    }

    // Waits for the program to end: its exit status, -1 when it was ended by
    // a signal or never started.
    int Wait()
    {
        if (pid <= 0)
            return -1;
        int status = 0;
        const pid_t ended = waitpid(pid, &status, 0);
        pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The process id while the program runs (-1 before it starts and once
    // waited for).
    pid_t Pid() const { return pid; }

    // The next line within `ms` milliseconds; false at the end or on time-out.
    bool ReadLine(std::string& line, int ms)
    {
        line.clear();
        for (;;) {
            const size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return true;
            }
            pollfd p{out, POLLIN, 0};
            if (out < 0 || poll(&p, 1, ms) <= 0)
                return false;
            char chunk[1024];
            const ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffered.append(chunk, size_t(n));
        }
    }

private:
    // Forks and executes `program` with standard output and error on
    // `output`. Between fork and exec the child makes only async-signal-safe
    // calls; a failed exec reaches the parent as its errno through a pipe
    // that a successful exec closes.
    bool Spawn(const std::string& program, const std::vector<std::string>& arguments, int output)
    {
        std::vector<std::string> texts{program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        int status[2];
        if (pipe2(status, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child < 0) {
            close(status[0]);
            close(status[1]);
            return false;
        }
        if (child == 0) {
            // Killed when the starting thread ends; a parent already gone
            // before the signal was armed means no one is left to wait.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(127);
            if (dup2(output, 1) < 0 || dup2(output, 2) < 0)
                _exit(127);
            execve(program.c_str(), argv.data(), environ);
            const int error = errno;
            (void)!write(status[1], &error, sizeof error);
            _exit(127);
        }
        close(status[1]);
        int error = 0;
        ssize_t n;
        do
            n = read(status[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        close(status[0]);
        if (n > 0) {
            waitpid(child, nullptr, 0);
            return false;
        }
        pid = child;
        return true;
    }

    pid_t pid = -1;
    int out = -1;
    std::string buffered;
};
