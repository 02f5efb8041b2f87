// What a test program must not leave behind: child processes it started, worker
// threads, children still waiting for the reaper. Any thread may call these.
#pragma once

#include <string>

// Open handles (descriptors on POSIX) and threads of this process.
int CountHandles();
int CountThreads();

// Processes that this process started and that still exist (on POSIX zombies
// included; Windows keeps none). On Windows a process only counts when it was
// created after this one: wine hands out the id of a process that has ended
// again, and the system processes that the ended one started keep it as their
// parent id, so a parent id alone does not make a child.
int CountChildren();

// Leaves the mark that tools/wine-run looks for to tell a program that wine
// could not start from one whose tests failed. Called first thing in main.
void MarkMainReached();

// One line naming what is still alive, or empty when nothing is.
std::string Leftovers();
