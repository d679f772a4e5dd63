#pragma once
// The disk layer's test environment: every change the layer makes to files can be
// written to a journal, from which a test works out what a power cut at any step
// would have left, and a run can be made to meet a full disk, or be killed, at a
// counted step.
//
// Turned on by the environment variable TOLVARIN_DISK_JOURNAL naming a folder (so a
// test reaches it in the real program), or in a test's own process by Record().
// The folder may hold a file "control" of lines key=value, read once:
//   root=<folder>  only paths inside it are recorded and counted (default: all)
//   stop=<n>       the process kills itself (SIGKILL) right after step n
//   full=<n>       from step n on, every write, create and allocation fails ENOSPC
// The layer appends to "<folder>/journal" one line per step, fields split by tabs:
//   create <ino> <path>          a new file
//   write <ino> <path>           its bytes or length changed (or a mapping of it may)
//   sync <ino> <path> <copy>     its bytes are on the disk; <copy> (in the folder) holds them
//   rename <from> <to>           (replacing <to> when it was there)
//   link <from> <to>             a second name <to> for the file <from>
//   remove <path>
//   mkdir <path> / rmdir <path>
//   syncdir <path>               the folder's entries are on the disk
// Paths are absolute and lexically normal. A step is a journal line: step n is the
// n-th line. A whole line is written before the next step begins, so a run killed at
// any point leaves a journal of whole lines. tests/support/disk_replay reads it.
//
// For the transfer benchmark only, TOLVARIN_DISK_SYNCS=off leaves out every sync
// system call (files, mappings, folders, the file system), so that it can set the
// cost of the syncs apart. Nothing a user runs sets it; with it a power cut can lose
// anything.
#include <sys/types.h>

#include <string>

namespace disk::journal {

// Starts recording in this process into folder (made when missing; its control file
// read now), as the environment variable would. Ends any recording before.
void Record(const std::string& folder);
// Stops recording (a test's own process).
void Stop();

namespace detail {

enum class Kind { Create, Write, Sync, Rename, Link, Remove, MakeFolder, RemoveFolder, SyncFolder };

bool On();  // whether anything is recorded: one load when not
bool SyncsOff();  // the benchmark's control above
// Called before a step on path; the errno the step is to fail with (a full disk), or 0.
int Before(Kind kind, const std::string& path);
// Called after the step went through. For Sync, fd is read for the copy.
void After(Kind kind, const std::string& path, ino_t ino = 0, int fd = -1, const std::string& to = "");
// Notes every file written and folder changed since its sync as synced now (a sync
// of the whole file system).
void AfterSyncAll();

}  // namespace detail
}  // namespace disk::journal
