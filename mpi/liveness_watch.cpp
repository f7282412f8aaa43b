#include "liveness_watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mpi.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_start.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int maxAddresses = 32;
// The bytes sent on a watch connection: a beat, and "mpirun is ending me".
constexpr char beat = 'b';
constexpr char endedByLauncher = 'e';
// How long setting up a connection may take, in milliseconds.
constexpr int setUpWithin = 10000;

// What the first process tells the others: where it listens, and a token by
// which the two ends know each other.
struct Invitation {
    std::uint64_t token;
    int port;
    int count;
    std::uint32_t addresses[maxAddresses];  // network byte order, the loopback ones last
    std::uint32_t loopback[maxAddresses];   // 1 where the address is a loopback one
};

struct Hello {
    std::uint64_t token;
    int rank;
};

struct Identity {
    int pid;
    char host[64];
};

struct Partner {
    int fd;
    int rank;
    std::string address;
    bool ended;  // mpirun ends it, or it was reported: its closing and its silence are no loss
    bool open;   // its connection has neither closed nor failed
    Clock::time_point heard;  // when anything last came from it
};

std::vector<Partner> partners;  // the first process: every other one; the others: the first
std::vector<Identity> identities;
int ownRank = 0;
std::atomic<bool> ending{false};   // a closing connection is the end of the run
std::atomic<bool> leaving{false};  // this process ends the run on its own
int wakeRead = -1;
int wakeWrite = -1;
std::thread watcher;

void onTerminate(int) {
    // The watch thread says goodbye to the partners and then ends the
    // process; it is never blocked for long, and mpirun follows with SIGKILL
    // anyway.
    const char wake = 't';
    if (write(wakeWrite, &wake, 1) < 0) _exit(143);
}

void keepAlive(int fd) {
    // Keepalive probes are answered by the peer's kernel, not its process: a
    // busy process is never taken for lost. They run only on an idle
    // connection, before the first beats: idle 5 s, then 3 probes 5 s apart,
    // lostAfterSeconds of silence. Once beats flow, the user timeout ends a
    // connection whose beats go unacknowledged for lostAfterSeconds.
    const int on = 1, idle = 5, interval = 5, probes = 3;
    const unsigned userTimeout = lostAfterSeconds * 1000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

bool readableWithin(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do n = poll(&p, 1, milliseconds);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

// Reads exactly `size` bytes within the time given.
bool readWithin(int fd, void* data, std::size_t size, int milliseconds) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (!readableWithin(fd, milliseconds)) return false;
        const ssize_t got = read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    return send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

std::string addressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = "";
    in_addr a{address};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A socket listening on every address at a port the system picks; -1 when
// none can be had.
int listenAnywhere(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

void addOwnAddresses(Invitation& invitation) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return;
    for (int loopback = 0; loopback < 2; ++loopback)
        for (ifaddrs* i = all; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
            if (((i->ifa_flags & IFF_LOOPBACK) != 0) != (loopback == 1)) continue;
            if (invitation.count == maxAddresses) break;
            invitation.addresses[invitation.count] = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            invitation.loopback[invitation.count++] = static_cast<std::uint32_t>(loopback);
        }
    freeifaddrs(all);
}

// A connected socket to address:port, or -1 when none is made in time.
int connectWithin(std::uint32_t address, int port, int milliseconds) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || poll(&p, 1, milliseconds) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// One byte to every partner; to one whose connection has gone it is lost.
// Never waits: a stopped partner's buffers may be full.
void sendToAll(char byte) {
    for (const Partner& p : partners)
        if (send(p.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) continue;
}

void sayGoodbye() { sendToAll(endedByLauncher); }

// Whether this process names `partner` when it is lost: the first process
// names every other, the second names the first.
bool speaksFor(const Partner& partner) { return ownRank == 0 || (ownRank == 1 && partner.rank == 0); }

bool reported = false;

void printLoss(const Partner& partner, const std::string& why) {
    reported = true;
    const Identity& who = identities[static_cast<std::size_t>(partner.rank)];
    const std::string message = "process " + std::to_string(partner.rank) + " (pid " + std::to_string(who.pid) +
                                " on " + who.host + ", " + partner.address + ") was lost: " + why;
    reportFailure(message.c_str());
}

// The partner is lost: the first process names it (the second names the
// first), once. Ending the run is left to mpirun: it ends every process when
// one dies, and when one of its daemons stops answering (after its own TCP
// keepalive, README); a process that ended here instead would have mpirun
// wait for an answer from the silent daemon for many minutes. A process
// that dies closes its connections: with a FIN (read gives 0), or with a
// reset where a beat of ours was still unread on its side (ECONNRESET),
// which is the same loss.
void report(Partner& partner, int error) {
    partner.ended = true;
    if (!speaksFor(partner) || reported) return;
    const bool closed = error == 0 || error == ECONNRESET;
    printLoss(partner, closed               ? "its connection closed"
                       : error == ETIMEDOUT ? "no answer from its machine for " + std::to_string(lostAfterSeconds) + " s"
                                            : std::strerror(error));
}

// A partner whose machine answers but which has sent nothing for the limit
// has stopped. Nothing would end the run: mpirun waits for a process that
// neither ends nor answers, and so does MPI. So the process that names it
// ends itself, after telling its partners that its going is no loss, and
// mpirun ends the others, the stopped one too. The map files are whole:
// each is renamed into place only once complete. A process other than the
// speaker acts only after twice the limit, in case the speaker has stopped
// too; otherwise mpirun ends it before.
void endIfStalled(const Partner& partner, Clock::time_point now) {
    const int limit = speaksFor(partner) ? stalledAfterSeconds : 2 * stalledAfterSeconds;
    if (now - partner.heard < std::chrono::seconds(limit)) return;
    if (!reported) printLoss(partner, "no progress for " + std::to_string(limit) + " s");
    sayGoodbye();
    _exit(1);
}

void watch() {
    // Once mpirun ends this process, a partner that is already gone is still
    // reported (its loss is likely why) for a moment, then the process ends.
    constexpr auto lastWords = std::chrono::milliseconds(200);
    bool terminating = false;
    Clock::time_point end{};
    Clock::time_point nextBeat = Clock::now();
    for (Partner& p : partners) p.heard = nextBeat;
    for (;;) {
        Clock::time_point now = Clock::now();
        if (terminating && now >= end) break;
        if (now >= nextBeat) {
            sendToAll(beat);
            nextBeat = now + std::chrono::milliseconds(beatMilliseconds);
        }
        std::vector<pollfd> fds{{wakeRead, POLLIN, 0}};
        std::vector<Partner*> watched;
        for (Partner& p : partners)
            if (p.open) {
                fds.push_back({p.fd, POLLIN, 0});
                watched.push_back(&p);
            }
        const Clock::time_point until = terminating ? std::min(end, nextBeat) : nextBeat;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        const int n = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (fds[0].revents) {
            char wake = 0;
            if (read(wakeRead, &wake, 1) == 1 && wake == 's') return;
            if (!terminating) end = Clock::now() + lastWords;
            terminating = true;
        }
        // What has come is read before any silence is judged: after this
        // process was itself held up, its partners' beats are waiting here.
        now = Clock::now();
        for (std::size_t i = 1; n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Partner& p = *watched[i - 1];
            char bytes[256];
            const ssize_t got = read(p.fd, bytes, sizeof bytes);
            if (got > 0) {
                p.heard = now;
                if (std::memchr(bytes, endedByLauncher, static_cast<std::size_t>(got))) p.ended = true;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            p.open = false;
            if (!p.ended && !ending) report(p, got == 0 ? 0 : errno);
            p.ended = true;
        }
        if (terminating || leaving) continue;
        for (const Partner& p : partners)
            if (p.open && !p.ended) endIfStalled(p, now);
    }
    sayGoodbye();
    signal(SIGTERM, SIG_DFL);
    kill(getpid(), SIGTERM);
}

}  // namespace

void startLivenessWatch() {
    int processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &ownRank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    if (processes == 1) return;
    Identity me{};
    me.pid = getpid();
    gethostname(me.host, sizeof me.host - 1);
    identities.resize(static_cast<std::size_t>(processes));
    MPI_Allgather(&me, sizeof me, MPI_BYTE, identities.data(), sizeof me, MPI_BYTE, MPI_COMM_WORLD);

    Invitation invitation{};
    int listener = -1;
    if (ownRank == 0) {
        listener = listenAnywhere(invitation.port);
        std::random_device random;
        invitation.token = (std::uint64_t{random()} << 32) ^ random();
        if (listener >= 0) addOwnAddresses(invitation);
    }
    MPI_Bcast(&invitation, sizeof invitation, MPI_BYTE, 0, MPI_COMM_WORLD);

    // Each process tries the first process's addresses in turn (its loopback
    // ones only from the same machine) and introduces itself.
    int connected = 0;
    Partner first{-1, 0, "", false, true, {}};
    for (int i = 0; ownRank > 0 && i < invitation.count && !connected; ++i) {
        if (invitation.loopback[i] && std::strcmp(identities[0].host, me.host) != 0) continue;
        first.fd = connectWithin(invitation.addresses[i], invitation.port, setUpWithin / 4);
        if (first.fd < 0) continue;
        const Hello hello{invitation.token, ownRank};
        if (writeAll(first.fd, &hello, sizeof hello)) {
            connected = 1;
            first.address = addressText(invitation.addresses[i]);
        } else {
            close(first.fd);
        }
    }
    int introduced = 0;
    MPI_Reduce(&connected, &introduced, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);

    if (ownRank == 0 && listener >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(setUpWithin);
        while (introduced-- > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readableWithin(listener, static_cast<int>(left.count()))) break;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Hello hello{};
            if (readWithin(fd, &hello, sizeof hello, setUpWithin / 4) && hello.token == invitation.token &&
                hello.rank > 0 && hello.rank < processes && writeAll(fd, &invitation.token, sizeof invitation.token)) {
                keepAlive(fd);
                partners.push_back({fd, hello.rank, addressText(from.sin_addr.s_addr), false, true, {}});
            } else {
                close(fd);
            }
        }
        close(listener);
    }
    if (connected) {
        // Only the first process's own answer makes the connection a watch.
        std::uint64_t answer = 0;
        if (readWithin(first.fd, &answer, sizeof answer, setUpWithin) && answer == invitation.token) {
            keepAlive(first.fd);
            partners.push_back(first);
        } else {
            close(first.fd);
        }
    }
    if (partners.empty()) return;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return;
    wakeRead = wake[0];
    wakeWrite = wake[1];
    watcher = std::thread(watch);
    struct sigaction action{};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

void stopLivenessWatch() {
    // Once every process is here, none of them is lost when its connection
    // closes.
    ending = true;
    MPI_Barrier(MPI_COMM_WORLD);
    if (!watcher.joinable()) return;
    signal(SIGTERM, SIG_DFL);
    const char stop = 's';
    if (write(wakeWrite, &stop, 1) == 1) watcher.join();
    else watcher.detach();
    for (const Partner& p : partners) close(p.fd);
    partners.clear();
}

void leaveLivenessWatch() {
    ending = true;
    leaving = true;
    sayGoodbye();
}
