// A process that a test stops (SIGSTOP) and lets go on (SIGCONT).
//
// It is held by a pidfd, so that every signal reaches that very process even
// after it has ended and its pid has gone to another. When the test is done
// with it, it is killed (SIGKILL ends a stopped process too), so that nothing
// the test stopped stays behind, whatever the outcome of the test.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "fixtures.h"

class HeldProcess {
public:
    explicit HeldProcess(int pid) : pid_(pid), fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~HeldProcess() {
        send(SIGKILL);
        if (fd_ >= 0) close(fd_);
    }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    // Whether the process stopped (its state became T) within the deadline
    // of waitFor.
    bool stop() { return send(SIGSTOP) && waitFor([&] { return state() == 'T'; }); }
    // Whether it went on (left state T) within the deadline.
    bool resume() { return send(SIGCONT) && waitFor([&] { return state() != 'T'; }); }

private:
    // Without pidfds (Linux before 5.3) the pid itself is signalled.
    bool send(int signal) const {
        return fd_ >= 0 ? syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0 : kill(pid_, signal) == 0;
    }

    // The state letter of /proc/PID/stat, after the parenthesised name; 0
    // once the process is gone.
    char state() const {
        const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
        const std::size_t name = stat.rfind(')');
        return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : 0;
    }

    int pid_;
    int fd_;
};
