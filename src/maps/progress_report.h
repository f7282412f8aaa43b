// How long work of the maps face tells its caller how far it has come: a
// function called now and then with the number of steps done (the steps are
// those each operation names: rows of the map, records), so that each program
// shows progress its own way, or not at all with an empty one.
#pragma once

#include <functional>

using ProgressReport = std::function<void(long long done)>;
