// Telling the user which process of a run was lost, and ending a run whose
// process has stopped.
//
// When a process dies (killed, crashed, its machine gone) or its machine
// drops off the network, mpirun ends the others but, run quietly, says
// nothing about which one it was; and when a process stops without dying
// (SIGSTOP, a frozen container), mpirun and MPI wait for it for ever. So
// every process keeps one TCP connection of its own with the first process
// (the first with every other), and a thread of its own sends a beat on it
// every beatMilliseconds, whatever the rest of the process is doing. On that
// connection:
//
// - a close means that the process at the other end died;
// - beats that its machine does not acknowledge for lostAfterSeconds mean
//   that the machine is gone (TCP_USER_TIMEOUT; keepalive covers the time
//   before the first beat);
// - no beat for stalledAfterSeconds, while the machine acknowledges, means
//   that the process has stopped: its kernel answers, the process does not.
//
// The first process then prints one line naming the process at the other
// end (the second process does so when the first is lost). A lost process
// is left to mpirun, which ends the run when a process dies or a daemon stops
// answering; a stopped process is not, so the process that names it ends
// itself, and mpirun ends the rest, the stopped one included.
//
// stalledAfterSeconds lies well above lostAfterSeconds, so that a cut link
// is named as a lost machine, and far above the delay of a beat on a machine
// busy with other work: the beating thread sleeps between beats and needs a
// few microseconds of processor to send one, which a waking thread gets
// within a tenth of a second even among some 30 busy threads per core
// (docs/mpi-model.md, "Beats").
//
// A process that mpirun itself ends (SIGTERM, as it does when another
// process failed or the user interrupted mpirun) first tells its partners,
// so that they do not take it for lost.
#pragma once

constexpr int lostAfterSeconds = 20;
constexpr int beatMilliseconds = 1000;
constexpr int stalledAfterSeconds = 30;

// Collective: every process starts the watch after MPI_Init and stops it
// before MPI_Finalize. A process whose connection cannot be made is simply
// not watched; the run goes on.
void startLivenessWatch();

// Collective: from here on a closing connection is the normal end of the run.
void stopLivenessWatch();

// This process ends the run on its own (MPI_Abort after its message): its
// partners are told, so that its going is not reported as a loss.
void leaveLivenessWatch();
