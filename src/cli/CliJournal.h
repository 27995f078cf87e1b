#pragma once

#include <QList>
#include <QString>
#include <QTextStream>
#include <functional>
#include <memory>

#include "cli/CliArgs.h"
#include "line/Job.h"
#include "line/JobEvents.h"
#include "journal/Journal.h"

namespace tessaron::cli {

// The production line's jobs, batch and events, as the command line names them.
using namespace tessaron::line;

// Where the command's journal is: --journal, else TESSARON_JOURNAL, else the default file;
// empty with --no-journal.
QString journalLocationFor(const CliCommand& c);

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

// Learns of Ctrl-C and SIGTERM on a thread of its own while a command runs, so that a job
// waiting on the journal (another station's lock, a database that does not answer) is
// stopped even while the thread that waits runs no events: onStop runs on that thread, then
// every journal of the process is stopped (journal::stopAllJournals). Made before the
// journal is opened; clears the stop of an earlier command.
class JournalStopWatch {
  public:
    JournalStopWatch();
    ~JournalStopWatch();
    JournalStopWatch(const JournalStopWatch&) = delete;
    JournalStopWatch& operator=(const JournalStopWatch&) = delete;
    // What else a stop does, from the watching thread (it must be safe there).
    void setOnStop(std::function<void()> onStop);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// tessaron-cli journal: the listing, or --release NUMBER. Returns the exit status.
int runJournalCommand(const CliCommand& c, QTextStream& out, QTextStream& err);

}  // namespace tessaron::cli
