/*
 * Drives the microphone probe and watcher against a fake audio layer that records each call and
 * returns the statuses a test sets. A test fills the fake with devices, runs startMic,
 * inputDevices or watchMicrophones, and may then change the fake and call fake::notify to play a
 * property change. It checks the recorded calls, the watched set and the captured output. The code
 * under test keeps its state in globals, so everything has to be reset before a run, also between
 * the rows of a table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/coreaudio_fake.h"
#include "fakes/foundation_fake.h"
#include "microphone/probe.h"
#include "microphone/watcher.h"
#include "state.h"

namespace {

using fake::AudioCall;
using fake::AudioOperation;

constexpr AudioObjectID systemObject = 1;
// Each code packs four ASCII characters, the first in the highest byte: 'd' 0x64, 'e' 0x65, 'v'
// 0x76 and '#' 0x23 give 0x64657623.
constexpr UInt32 devicesSelector = 0x64657623;  // 'dev#'
constexpr UInt32 streamsSelector = 0x73746D23;  // 'stm#'
constexpr UInt32 runningSelector = 0x676F6E65;  // 'gone'
constexpr UInt32 globalScope = 0x676C6F62;      // 'glob'
constexpr UInt32 inputScope = 0x696E7074;       // 'inpt'

const fake::AudioDevice input{};
const fake::AudioDevice running{.running = 1};
// It runs, so only the check for input streams can keep it from turning the state to on.
const fake::AudioDevice outputOnly{.inputStreamBytes = 0, .running = 1};

class MicrophoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both outlive a single test; a leftover state or id could suppress a line or a listener
        // that the next test expects.
        micOn.reset();
        watched.clear();
        fake::resetAudio();
        fake::resetFoundation();
    }

    // Replaces the whole set, so a device left out has gone. Ids are listed in ascending order, as
    // the map yields them. A test that needs a list at odds with the devices, such as one with a
    // repeated id, sets the two fields itself.
    void setDevices(std::map<AudioObjectID, fake::AudioDevice> devices) {
        fake::audio.deviceList.clear();
        for (const auto& [id, device] : devices)
            fake::audio.deviceList.push_back(id);
        fake::audio.devices = std::move(devices);
    }

    // The process end of a run, none when it returned.
    static std::optional<int> exitOf(const std::function<void()>& run) {
        // In the tests the end of the process arrives as a thrown ProcessExit, which keeps the
        // test program alive. Other exceptions pass through and fail the test.
        try {
            run();
        } catch (const ProcessExit& exit) {
            return exit.status;
        }
        return std::nullopt;
    }

    // Keeps the order in which the calls were made, which the order checks below rely on.
    static std::vector<AudioCall> callsOf(AudioOperation operation) {
        std::vector<AudioCall> found;
        for (const AudioCall& call : fake::audio.calls)
            if (call.operation == operation) found.push_back(call);
        return found;
    }

    // Reads the attempted calls and not the listeners that exist, so a registration that failed is
    // included too.
    static std::vector<AudioObjectID> listenedObjects() {
        std::vector<AudioObjectID> objects;
        for (const AudioCall& call : callsOf(AudioOperation::listen))
            objects.push_back(call.object);
        return objects;
    }
};

void expectAddress(const AudioObjectPropertyAddress& address, UInt32 selector, UInt32 scope) {
    EXPECT_EQ(address.mSelector, selector);
    EXPECT_EQ(address.mScope, scope);
    EXPECT_EQ(address.mElement, 0u);
}

TEST_F(MicrophoneTest, AddressDefaultsToGlobalScopeAndMainElement) {
    expectAddress(address(runningSelector), runningSelector, globalScope);
    expectAddress(address(streamsSelector, inputScope), streamsSelector, inputScope);
}

TEST_F(MicrophoneTest, StartUpAsksWhatItMustWithTheThreeAddresses) {
    setDevices({{2, input}});
    startMic();
    // Three calls list the devices, two add listeners, three list again for the report and one
    // reads the running state: 3 + 2 + 3 + 1 = 9. ASSERT stops the test here, because the fixed
    // indexes below would otherwise run past the end.
    ASSERT_EQ(fake::audio.calls.size(), 9u);
    // Listing: the list's size, the list, then each device's input streams.
    for (int step : {0, 5}) {
        // The first listing takes calls 0 to 2 and the second takes 5 to 7.
        const auto& size = fake::audio.calls[step];
        const auto& data = fake::audio.calls[step + 1];
        const auto& streams = fake::audio.calls[step + 2];
        EXPECT_EQ(size.operation, AudioOperation::size);
        EXPECT_EQ(size.object, systemObject);
        expectAddress(size.address, devicesSelector, globalScope);
        EXPECT_EQ(size.byteCount, 0u);
        EXPECT_EQ(data.operation, AudioOperation::data);
        EXPECT_EQ(data.object, systemObject);
        expectAddress(data.address, devicesSelector, globalScope);
        // One device makes a list of one four-byte id.
        EXPECT_EQ(data.byteCount, 4u);
        EXPECT_EQ(streams.operation, AudioOperation::size);
        EXPECT_EQ(streams.object, 2u);
        expectAddress(streams.address, streamsSelector, inputScope);
        EXPECT_EQ(streams.byteCount, 0u);
    }
    // Then the device's listener before the list's, and the running state of the report.
    const auto& deviceListener = fake::audio.calls[3];
    EXPECT_EQ(deviceListener.operation, AudioOperation::listen);
    EXPECT_EQ(deviceListener.object, 2u);
    expectAddress(deviceListener.address, runningSelector, globalScope);
    const auto& listListener = fake::audio.calls[4];
    EXPECT_EQ(listListener.operation, AudioOperation::listen);
    EXPECT_EQ(listListener.object, systemObject);
    expectAddress(listListener.address, devicesSelector, globalScope);
    const auto& state = fake::audio.calls[8];
    EXPECT_EQ(state.operation, AudioOperation::data);
    EXPECT_EQ(state.object, 2u);
    expectAddress(state.address, runningSelector, globalScope);
    EXPECT_EQ(state.byteCount, 4u);
    for (const AudioCall& call : fake::audio.calls) {
        EXPECT_EQ(call.qualifierSize, 0u);
        EXPECT_EQ(call.qualifier, nullptr);
    }
    // Changes are delivered on the main queue, for the device's listener as well as for the
    // list's.
    for (const auto& listener : fake::audio.listeners)
        EXPECT_EQ(listener.queue, dispatch_get_main_queue());
    EXPECT_EQ(fake::standardOutput, "off\n");
}

TEST_F(MicrophoneTest, FirstLine) {
    struct Case {
        const char* name;
        std::map<AudioObjectID, fake::AudioDevice> devices;
        const char* line;
    };
    // The last three rows all have running = 1, so a wrong answer would show as on. A device whose
    // streams cannot be sized counts as no input device, and a running state that cannot be read
    // counts as idle; neither is reported as an error.
    const Case cases[] = {
        {"no devices", {}, "off\n"},
        {"an input device that is idle", {{2, input}}, "off\n"},
        {"an input device that runs", {{2, input}, {3, running}}, "on\n"},
        {"any non-zero running value", {{2, {.running = 7}}}, "on\n"},
        {"output streams only", {{2, outputOnly}}, "off\n"},
        {"input streams cannot be sized", {{2, {.streamsStatus = -1, .running = 1}}}, "off\n"},
        {"running state cannot be read", {{2, {.running = 1, .runningStatus = -1}}}, "off\n"},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, not once per row, so each row has to clear the
        // state of the one before it.
        SetUp();
        setDevices(c.devices);
        startMic();
        EXPECT_EQ(fake::standardOutput, c.line) << c.name;
        EXPECT_EQ(fake::standardError, "") << c.name;
    }
}

TEST_F(MicrophoneTest, OnlyInputDevicesGetAListener) {
    setDevices({{2, outputOnly}, {3, input}, {4, {.streamsStatus = -1}}, {5, running}});
    startMic();
    // Device 2 has no input streams and device 4 cannot be sized, so 3 and 5 remain, in list
    // order. The system object comes last because the list's listener is added after those of the
    // devices.
    EXPECT_EQ(listenedObjects(), (std::vector<AudioObjectID>{3, 5, systemObject}));
    EXPECT_EQ(watched, (std::set<AudioObjectID>{3, 5}));
}

TEST_F(MicrophoneTest, NoDevicesStillReadsTheEmptyList) {
    EXPECT_EQ(inputDevices(), std::vector<AudioObjectID>{});
    const auto data = callsOf(AudioOperation::data);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].object, systemObject);
    // A size of zero does not cut the listing short: the read is still made, asking for zero
    // bytes.
    EXPECT_EQ(data[0].byteCount, 0u);
}

TEST_F(MicrophoneTest, AShrunkListLeavesZeroIdsThatAreTestedLikeTheOthers) {
    setDevices({{2, input}, {3, input}, {4, input}});
    // The hook runs between sizing and reading. The size still covers three ids, 12 bytes, but the
    // read fills in only one, and the other two slots stay zero.
    fake::audio.afterListSized = [] { fake::audio.deviceList = {3}; };
    EXPECT_EQ(inputDevices(), std::vector<AudioObjectID>{3});
    std::vector<AudioObjectID> tested;
    for (const AudioCall& call : callsOf(AudioOperation::size))
        if (call.address.mSelector == streamsSelector) tested.push_back(call.object);
    // The zero ids go through the same stream check as real ones. They match no device here and
    // drop out there, which is why the result above holds 3 alone.
    EXPECT_EQ(tested, (std::vector<AudioObjectID>{3, 0, 0}));
}

TEST_F(MicrophoneTest, AnOddByteCountNeverLetsTheListOverflow) {
    for (UInt32 bytes : {10u, 3u}) {
        SetUp();
        setDevices({{2, input}, {3, input}, {4, input}});
        // Overrides the size the fake reports for the list. Whole ids are counted by integer
        // division: 10 bytes give 2 ids and a read of 8 bytes, 3 bytes give no ids and a read of
        // 0.
        fake::audio.deviceListBytes = bytes;
        const std::vector<AudioObjectID> expected(fake::audio.deviceList.begin(),
                                                  fake::audio.deviceList.begin() + bytes / 4);
        EXPECT_EQ(inputDevices(), expected) << bytes;
        const auto data = callsOf(AudioOperation::data);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].byteCount, bytes / 4 * 4) << bytes;
    }
}

TEST_F(MicrophoneTest, AnIdListedTwiceIsReturnedTwiceAndGetsOneListener) {
    // Set by hand, since setDevices takes a map and a map cannot hold the same id twice.
    fake::audio.devices = {{2, input}};
    fake::audio.deviceList = {2, 2};
    EXPECT_EQ(inputDevices(), (std::vector<AudioObjectID>{2, 2}));
    watchMicrophones();
    // The system object is absent: watchMicrophones covers only the devices, and the list's own
    // listener is added elsewhere in startMic.
    EXPECT_EQ(listenedObjects(), std::vector<AudioObjectID>{2});
}

TEST_F(MicrophoneTest, AFailedRegistrationIsNeverTriedAgain) {
    setDevices({{2, input}});
    fake::audio.listenStatus = -1;
    startMic();
    // The id is in the set although its registration failed, and that is what keeps the second
    // call below from trying again.
    EXPECT_EQ(watched, std::set<AudioObjectID>{2});
    watchMicrophones();
    // Still one attempt for device 2 after two passes, and the failure neither ends the process
    // nor holds back the first line.
    EXPECT_EQ(listenedObjects(), (std::vector<AudioObjectID>{2, systemObject}));
    EXPECT_EQ(fake::standardOutput, "off\n");
}

TEST_F(MicrophoneTest, LinesFollowChangesAndAlternate) {
    setDevices({{2, input}});
    startMic();
    auto& first = fake::audio.devices[2];
    first.running = 1;
    fake::notify(2, runningSelector);
    fake::notify(2, runningSelector);  // nothing changed
    fake::notify(systemObject, devicesSelector);
    EXPECT_EQ(fake::standardOutput, "off\non\n");

    // A second device arrives running; then the two stop one after the other.
    fake::audio.devices[3] = running;
    fake::audio.deviceList.push_back(3);
    fake::notify(systemObject, devicesSelector);
    // Device 3 is still running, so the state stays on and no line is written. Only when the last
    // running input device stops does off follow.
    fake::audio.devices[2].running = 0;
    fake::notify(2, runningSelector);
    EXPECT_EQ(fake::standardOutput, "off\non\n");
    fake::audio.devices[3].running = 0;
    fake::notify(3, runningSelector);
    EXPECT_EQ(fake::standardOutput, "off\non\noff\n");
    // Device 3 comes after the system object because it was registered when it arrived, not at
    // start.
    EXPECT_EQ(listenedObjects(), (std::vector<AudioObjectID>{2, systemObject, 3}));
}

TEST_F(MicrophoneTest, DevicesThatArriveAndLeave) {
    // With no devices at start, only the list's listener is added; later arrivals are noticed
    // through it.
    startMic();
    EXPECT_EQ(fake::standardOutput, "off\n");

    // Idle on arrival: a listener, no line.
    setDevices({{4, input}});
    fake::notify(systemObject, devicesSelector);
    EXPECT_EQ(fake::standardOutput, "off\n");

    // Running on arrival: the list's listener reports it.
    setDevices({{4, input}, {5, running}});
    fake::notify(systemObject, devicesSelector);
    EXPECT_EQ(fake::standardOutput, "off\non\n");

    // The running device leaves, then comes back under its id: no second listener.
    setDevices({{4, input}});
    fake::notify(systemObject, devicesSelector);
    // Device 5 comes back idle this time, so its return adds no line to the off written when it
    // left.
    setDevices({{4, input}, {5, input}});
    fake::notify(systemObject, devicesSelector);
    EXPECT_EQ(fake::standardOutput, "off\non\noff\n");
    EXPECT_EQ(listenedObjects(), (std::vector<AudioObjectID>{systemObject, 4, 5}));
    // An id stays in the set after its device has left, which is why 5 got no second listener on
    // its return.
    EXPECT_EQ(watched, (std::set<AudioObjectID>{4, 5}));
}

TEST_F(MicrophoneTest, AnUnreadableDeviceListEndsTheProcess) {
    struct Case {
        const char* name;
        OSStatus sizeStatus, dataStatus;
        bool afterStart;
    };
    const Case cases[] = {
        {"sizing at start", -1, 0, false},
        {"reading at start", 0, -1, false},
        {"sizing in a listener run", -1, 0, true},
        {"reading in a listener run", 0, -1, true},
    };
    for (const Case& c : cases) {
        SetUp();
        setDevices({{2, input}});
        // The statuses are still good here, so these rows start normally and write off; the
        // failure then first shows inside the listener's run.
        if (c.afterStart) startMic();
        fake::audio.listSizeStatus = c.sizeStatus;
        fake::audio.listDataStatus = c.dataStatus;
        // The device now runs, so a run that went on despite the failed listing could be told by
        // an on line.
        fake::audio.devices[2].running = 1;
        auto status = exitOf([&] {
            if (c.afterStart)
                fake::notify(2, runningSelector);
            else
                startMic();
        });
        // An empty status, meaning that the run returned, is unequal to 1 and fails here too.
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(fake::standardError, "cannot list audio devices\n") << c.name;
        EXPECT_EQ(fake::standardOutput, c.afterStart ? "off\n" : "") << c.name;
    }
}

}  // namespace
