/*
 * Maps a slot number of the export or import page loop to the page shown there; a page that does
 * not apply is Skipped, and every slot past the last is End.
 */
#include "ui/page_slots.h"

#include "core/settings.h"

namespace tolvarin::ui {

SequencePage ExportSlot(int slot, int backupType, long importMode) {
  const bool migration = importMode == kRemapByCourseImportMode;
  switch (slot) {
    case 0: return SequencePage::BackupType;
    case 1: return backupType == 2 ? SequencePage::CustomSelection : SequencePage::Skipped;
    // With kRemapByCourseImportMode the backup file page is left out, so slot 2 runs the transfer
    // and slot 3 ends the sequence.
    case 2: return migration ? SequencePage::Progress : SequencePage::BackupFile;
    case 3: return migration ? SequencePage::End : SequencePage::Progress;
    default: return SequencePage::End;
  }
}

SequencePage ImportSlot(int slot) {
  switch (slot) {
    case 0: return SequencePage::ImportOptions;
    case 1: return SequencePage::BackupFile;
    case 2: return SequencePage::Progress;
    default: return SequencePage::End;
  }
}

}  // namespace tolvarin::ui
