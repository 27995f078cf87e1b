#pragma once

#include <QList>
#include <QString>
#include <QTextStream>
#include <memory>

#include "cli/CliArgs.h"
#include "cli/Job.h"
#include "cli/JobEvents.h"
#include "journal/Journal.h"

namespace tessaron::cli {

// Opens the command's journal before any printer is contacted: --journal, else
// TESSARON_JOURNAL (both must name a journal that exists), else the default file, which is
// made on first use with one line on err that says where. nullptr (and the reason on err)
// when it cannot be opened.
std::unique_ptr<journal::Journal> openCommandJournal(const CliCommand& c, journal::OpenMode mode,
                                                     QTextStream& err);

// The series --serial-no auto draws from when --serial-prefix is not given: the first three
// characters of the day's default number (year and month).
QString defaultSeriesPrefix();

// Gives every job its journal row and its number, before any printer is contacted: the
// number drawn from the series (auto), or the number given by hand checked and claimed (a
// written one only with reuse; an uncertain one with a warning on err). False (with the
// reason on err) when the batch cannot get its numbers: every row begun is then finished as
// failed, which frees what it reserved.
bool prepareJournalJobs(journal::Journal& journal, const CliCommand& c, const QString& prefix,
                        QList<JobSpec>& specs, QTextStream& err);

// After the batch: a job whose own connection could not complete its row has it completed
// here; what still fails is reported on err.
void finishJournalLeftovers(journal::Journal& journal, const QList<JobSpec>& specs,
                            const QList<JobFinished>& results, QTextStream& err);

// tessaron-cli journal: the listing, or --release NUMBER. Returns the exit status.
int runJournalCommand(const CliCommand& c, QTextStream& out, QTextStream& err);

}  // namespace tessaron::cli
