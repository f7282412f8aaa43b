// Telling the user which process of a run was lost.
//
// When a process dies (killed, crashed, its machine gone) or its machine
// drops off the network, mpirun ends the others but, run quietly, says
// nothing about which one it was. So every process keeps one TCP connection
// of its own with the first process (the first with every other), with TCP
// keepalive. A connection that closes, or that gets no answer for
// lostAfterSeconds, means that the process at the other end is lost: the
// first process then prints one line naming it (the second process does so
// when the first is lost). mpirun ends the run.
//
// A process that mpirun itself ends (SIGTERM, as it does when another
// process failed or the user interrupted mpirun) first tells its partners,
// so that they do not take it for lost.
#pragma once

constexpr int lostAfterSeconds = 20;

// Collective: every process starts the watch after MPI_Init and stops it
// before MPI_Finalize. A process whose connection cannot be made is simply
// not watched; the run goes on.
void startLivenessWatch();

// Collective: from here on a closing connection is the normal end of the run.
void stopLivenessWatch();

// This process ends the run on its own (MPI_Abort after its message): its
// partners are told, so that its going is not reported as a loss.
void leaveLivenessWatch();
