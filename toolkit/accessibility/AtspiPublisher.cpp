#include "toolkit/accessibility/AtspiPublisher.h"

#include "toolkit/Backend.h"
#include "toolkit/accessibility/AccessibilityBus.h"
#include "toolkit/accessibility/Events.h"
#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/SessionWatch.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

namespace toolkit {
namespace {

using namespace atspi;

// Incoming messages served per bus and turn of the loop: a caller that floods us waits for
// the window's events between batches.
constexpr int kMessagesPerTurn = 32;

std::uint64_t nowUs();

// Publishes while accessibility is on, and follows it being turned on and off (a screen
// reader started after the program finds it) through the session bus, kept open for that.
class AtspiPublisher final : public Accessibility, public WaitSource {
public:
    explicit AtspiPublisher(std::string name)
        : tree_(std::move(name)), session_([this](const std::optional<std::string>& address) { follow(address); }) {}
    ~AtspiPublisher() override { formClosing(); }
    AtspiPublisher(const AtspiPublisher&) = delete;
    AtspiPublisher& operator=(const AtspiPublisher&) = delete;

    void formShown(AccessibleHost& host) override;
    void formClosing() override;
    void changed(const AccessibleUpdate& update) override;
    [[nodiscard]] bool wantsChanges() const override { return accessibility_.bus() != nullptr && events_.mayListen(); }

    Wait prepare() override;
    void dispatch() override;

private:
    void follow(const std::optional<std::string>& address);

    ObjectTree tree_;
    Events events_;
    SessionWatch session_;
    AccessibilityBus accessibility_{tree_, events_};
    AccessibleHost* host_ = nullptr;
    bool serving_ = false;   // the host's wait serves us
    bool more_ = false;      // a bus had more messages than one turn serves
};

void AtspiPublisher::formShown(AccessibleHost& host) {
    if (host_ != nullptr) return;
    host_ = &host;
    tree_.setHost(&host);
    if (!session_.open()) return;
    host.setWaitSource(this);
    serving_ = true;
}

void AtspiPublisher::formClosing() {
    if (host_ == nullptr) return;
    // What is already pending goes to sd-bus, which sends it if the bus reads; nobody waits.
    if (accessibility_.registered()) events_.flush(accessibility_.bus(), tree_, nowUs());
    accessibility_.leave();
    session_.close();
    if (serving_) host_->setWaitSource(nullptr);
    serving_ = false;
    tree_.setHost(nullptr);
    host_ = nullptr;
}

void AtspiPublisher::changed(const AccessibleUpdate& update) {
    tree_.invalidate();
    if (accessibility_.bus() != nullptr) events_.add(update);
}

void AtspiPublisher::follow(const std::optional<std::string>& address) {
    if (!address) accessibility_.leave();
    else if (!accessibility_.join(*address)) accessibility_.leave();
}

WaitSource::Wait AtspiPublisher::prepare() {
    // Announced once the loop has painted and presented what changed and waits again: the
    // label's pixels do not wait for the bus, and changes between two waits make one.
    if (accessibility_.registered()) events_.flush(accessibility_.bus(), tree_, nowUs());
    Wait wait;
    std::size_t i = 0;
    std::uint64_t deadline = UINT64_MAX;
    for (sd_bus* bus : {accessibility_.bus(), session_.bus()}) {
        if (bus == nullptr) continue;
        const int events = sd_bus_get_events(bus);
        wait.descriptors[i++] = {sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events)};
        std::uint64_t due = 0;
        if (sd_bus_get_timeout(bus, &due) >= 0) deadline = std::min(deadline, due);
    }
    if (accessibility_.registered()) deadline = std::min(deadline, events_.dueUs(accessibility_.bus()));
    if (more_) deadline = 0;
    if (deadline != UINT64_MAX) {
        const std::uint64_t now = nowUs();
        wait.timeoutMs = deadline <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((deadline - now + 999) / 1000, 60'000));
    }
    return wait;
}

void AtspiPublisher::dispatch() {
    // Bounds move with the window without an update: read them again once per turn.
    tree_.invalidate();
    const bool moreHere = accessibility_.process(kMessagesPerTurn);
    const bool moreSession = session_.process(kMessagesPerTurn);
    more_ = moreHere || moreSession;
    if (session_.bus() == nullptr && accessibility_.bus() == nullptr && serving_) {
        host_->setWaitSource(nullptr);
        serving_ = false;
    }
}

std::uint64_t nowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

bool sessionBusAnswers(int timeoutMs) {
    BusPtr& bus = earlySessionBus();
    if (!bus) bus = connectToSessionBus();
    if (!bus) return true;   // no bus, nothing that can stall
    const std::uint64_t deadline = nowUs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0)) * 1000u;
    // Only the Hello is out: what comes is its reply (or the authentication before it).
    while (sd_bus_is_ready(bus.get()) <= 0) {
        const int r = sd_bus_process(bus.get(), nullptr);
        if (r < 0) {
            bus.reset();
            return true;   // refused or broken: libdbus fails as fast
        }
        if (r > 0) continue;
        const std::uint64_t now = nowUs();
        if (now >= deadline) return false;
        const int events = sd_bus_get_events(bus.get());
        pollfd fd{sd_bus_get_fd(bus.get()), static_cast<short>(events < 0 ? 0 : events), 0};
        (void)poll(&fd, 1, static_cast<int>((deadline - now + 999) / 1000));
    }
    return true;
}

std::unique_ptr<Accessibility> makeAtspiPublisher(std::string applicationName) {
    return std::make_unique<AtspiPublisher>(std::move(applicationName));
}

} // namespace toolkit
