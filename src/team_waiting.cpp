#include "team_waiting.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

bool chooseTeamWaiting() {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return false;
    return setenv("GOMP_SPINCOUNT", defaultTeamSpinCount, 0) == 0;
}

void startWithTeamWaitingDefault(char** argv) {
    if (!chooseTeamWaiting()) return;
    // The file's own name, not /proc/self/exe: the process keeps its name
    // (ps, /proc/PID/comm).
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, argv);
    }
    unsetenv("GOMP_SPINCOUNT");
}
