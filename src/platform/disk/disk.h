#pragma once
// The disk layer: the only code that opens, writes, syncs, renames, removes or maps
// files. Everything returns a Status that names the operation, the path and the
// system's error when a step failed.
//
// How to use it:
// - read and write a file through disk::File (file.h); a shared mapping through
//   disk::Mapping;
// - put a new version of a file in place with AsideFile / ReplaceWhole / CopyWhole
//   (durable.h): written aside, synced, renamed over, folder synced;
// - replace several files together with GroupSwap (group_swap.h), whose marker is on
//   the disk before its first rename and whose folders are synced after its last;
// - rename, remove, make and sync folders with entries.h;
// - a new folder synced whole before it is used leaves out the syncs of what is in it
//   while it is filled (WholeFolderSync, whole_folder_sync.h);
// - before a run removes or replaces anything it did not write, everything it wrote
//   is synced (the file after its last write, the folder after its last change);
// - in tests, record the run (TOLVARIN_DISK_JOURNAL, journal.h) and act out a power
//   cut with tests/support/disk_replay.h.
#include "platform/disk/durable.h"
#include "platform/disk/entries.h"
#include "platform/disk/file.h"
#include "platform/disk/group_swap.h"
#include "platform/disk/journal.h"
#include "platform/disk/status.h"
#include "platform/disk/whole_folder_sync.h"
