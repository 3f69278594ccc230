#pragma once

#include <cstdint>
#include <mutex>

#include "harvest/fetch_job.h"
#include "jobs/worker_job.h"
#include "text/text.h"
#include "transfer/transfer_job.h"

namespace tarv::app {

class Context;

// Carries the jobs' state to the main window: the start/stop buttons' captions, the
// window caption's progress texts and the list's scroll position. The jobs tell it that
// something changed from their own threads; it reads their figures and draws them on the
// GUI thread, at most every kInterval per job, so fifty workers do not make the window
// repaint hundreds of times a second. A start or an end is drawn at once, and the last state is
// always drawn.
class JobPresenter {
  public:
    static constexpr int kInterval = 20;  // milliseconds

    explicit JobPresenter(Context& context) : context_(context) {}
    JobPresenter(const JobPresenter&) = delete;
    JobPresenter& operator=(const JobPresenter&) = delete;

    void fetchChanged();
    void fetchRefused();
    void fetchStarted(const harvest::FetchRequest& effective);
    void fetchFoundNothing(harvest::FetchJob::NothingListed why);
    void fetchCountImplausible();
    void transferChanged();
    // The share of the save folder's files: its figures in the caption.
    void shareChanged();

  private:
    struct Drawn;
    void schedule(Drawn& drawn, void (JobPresenter::*draw)(), int shown);
    void drawFetch();
    void drawTransfer();
    // The status line under the list: what a run has done, its rate, its time left and what
    // holds it back.
    Text fetchStatusLine(const harvest::FetchJob::Progress& p);
    Text transferStatusLine(const transfer::TransferJob::Progress& p);
    void drawStatus(const Text& line, int percent);
    // Seconds since run was first drawn in the status line.
    double secondsOfRun(Drawn& drawn, std::uint64_t run);

    Context& context_;
    struct Drawn {
        std::mutex drawing;
        std::mutex mutex;
        bool pending = false;           // a draw is posted and has not begun
        int scheduledState = 0;         // the job's state, as its button shows it, at the last schedule
        long long lastDrawnMs = -1000;  // steady clock
        jobs::JobState state = jobs::JobState::Idle;
        std::uint64_t run = 0;
        int page = 0;
        bool pageShown = false;
        std::uint64_t check = 0;  // the fetch's newest check whose caption was drawn
        bool checkEnded = true;   // and whether its end was drawn
        int row = -1;
        int done = 0;
        Text note;                    // the caption's words after the figures: pacing, pause, loss
        std::uint64_t asked = 0;      // the transfer's pauses asked about
        std::uint64_t statusRun = 0;  // the run the status line counts the time of
        long long startedMs = 0;      // when it was first drawn
    };
    void askAboutPause(const Text& reason);
    Drawn fetch_;
    Drawn transfer_;
};

}  // namespace tarv::app
