#include "app/context.h"

#include "app/kept_session.h"
#include "drive/share_key.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "transfer/row_tries.h"

namespace tarv::app {

using jobs::JobState;

namespace {

// The one place that asks which protocol the settings name ([drive] protocol).
std::unique_ptr<const transfer::DriveProtocol> chosenProtocol(const platform::Settings& settings) {
    const bool usesCurrentProtocol = settings.driveProtocol == "current";
    if (usesCurrentProtocol) return transfer::currentProtocol();
    return transfer::classicProtocol();
}

}  // namespace

Context::Context(platform::Ui& screen, net::CookieStore& cookieStore,
                 const platform::Settings& programSettings, const net::NetworkLimits& limits)
    : ui(screen),
      cookies(cookieStore),
      settings(programSettings),
      network({.caFile = settings.caFile, .proxy = settings.proxy, .limits = limits, .log = &exchangeLog}),
      protocol(chosenProtocol(settings)),
      presenter(*this),
      transfer(transferSession(), rows, [this] { presenter.transferChanged(); }),
      shares(transferSession(), rows, [this] { presenter.shareChanged(); }),
      fetch(settings, network, rows, [this] { return transfer.state() != JobState::Idle; },
            {.changed = [this] { presenter.fetchChanged(); },
             .refused = [this] { presenter.fetchRefused(); },
             .started = [this](const harvest::FetchRequest& effective) { presenter.fetchStarted(effective); },
             .nothingListed =
                 [this](harvest::FetchJob::NothingListed why) { presenter.fetchFoundNothing(why); },
             .implausibleCount = [this] { presenter.fetchCountImplausible(); }}),
      update(settings, network) {
    rows.setStatusWords(transfer::statusWordsOf(*protocol));
    rows.setShareKey(
        [base = settings.driveBase](std::string_view link) { return drive::shareKeyOf(link, base); });
}

Context::~Context() {
    ui.releaseWaiters();
}

}  // namespace tarv::app
