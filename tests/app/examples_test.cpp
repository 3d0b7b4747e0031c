// The sample programs as built: each image is loaded the way File, Open loads it and run one
// instruction at a time from $0200, as the run timer does, checking that it does what its listing
// says, at a pace a student can follow (the machine runs 50 instructions a second).
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_state.h"
#include "memory_image.h"
#include "processor.h"

namespace {

constexpr std::uint16_t kStart = 0x0200;

zolt::MachineState Loaded(const char* image)
{
    zolt::MachineState state;
    const zolt::FileTransfer load =
        zolt::LoadMemoryImage(QString::fromUtf8(ZOLT_EXAMPLES_DIR "/") + image, state.Memory);
    EXPECT_TRUE(load.complete()) << load.error.toStdString();
    state.PC = kStart;  // G 0200 G
    state.S = zolt::kStackTop;
    return state;
}

// A run as the lights show it: each new port A byte and how many instructions it stayed up.
struct PortChange {
    std::uint8_t value;
    long afterInstructions;  // since the previous change
};

std::vector<PortChange> RunUntilChanges(zolt::MachineState& state, std::size_t changes)
{
    std::vector<PortChange> seen;
    std::uint8_t port = state.Memory[zolt::PORT_A];
    long since = 0;
    for (long step = 0; seen.size() < changes && step < 100000; ++step) {
        const std::uint16_t at = state.PC;
        const zolt::StepOutcome outcome = zolt::ExecuteInstruction(state);
        if (outcome != zolt::StepOutcome::Executed) {
            ADD_FAILURE() << "stopped at $" << std::hex << at;
            break;
        }
        ++since;
        if (state.Memory[zolt::PORT_A] != port) {
            port = state.Memory[zolt::PORT_A];
            seen.push_back({port, since});
            since = 0;
        }
    }
    return seen;
}

struct Example {
    const char* image;
    std::vector<std::uint8_t> lights;  // the port A bytes shown, in order, from the start
};

void PrintTo(const Example& example, std::ostream* out) { *out << example.image; }

class ExampleTest : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleTest, ShowsItsPatternsAboutEveryHalfSecond)
{
    const Example& example = GetParam();
    zolt::MachineState state = Loaded(example.image);
    const std::vector<PortChange> seen = RunUntilChanges(state, example.lights.size());
    ASSERT_EQ(seen.size(), example.lights.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].value, example.lights[i]);
        if (i > 0) {  // the first pattern comes at once; each one after stays up 0.4 to 0.7 s
            EXPECT_GE(seen[i].afterInstructions, 20);
            EXPECT_LE(seen[i].afterInstructions, 35);
        }
    }
}

std::vector<std::uint8_t> CounterLights()
{
    std::vector<std::uint8_t> lights;
    for (int count = 1; count <= 256 + 2; ++count)  // through the wrap from $FF to $00
        lights.push_back(std::uint8_t(count));
    return lights;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ExampleTest,
    ::testing::Values(
        Example{"CHASER.ZLT", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04}},
        Example{"COUNTER.ZLT", CounterLights()},
        Example{"SUBROUT.ZLT", {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}}),
    [](const auto& info) {
        const std::string image = info.param.image;
        return image.substr(0, image.find('.'));
    });

// The subroutine sample's claims: SHOW and DELAY are entered and left by JSR and RTS, the stack
// goes down to $01F9 and is back at $01FF whenever the main program goes on, and A and X come
// back from the calls unchanged.
TEST(SubroutineExample, ReturnsWithStackAndRegistersRestored)
{
    zolt::MachineState state = Loaded("SUBROUT.ZLT");
    std::uint16_t lowestS = state.S;
    bool enteredShow = false;
    bool enteredDelay = false;
    int returns = 0;
    for (int step = 0; step < 2000; ++step) {
        ASSERT_EQ(zolt::ExecuteInstruction(state), zolt::StepOutcome::Executed);
        lowestS = std::min(lowestS, state.S);
        enteredShow |= state.PC == 0x0300;
        enteredDelay |= state.PC == 0x0310;
        if (state.PC == 0x0207 || state.PC == 0x020C) {  // just back from JSR SHOW
            SCOPED_TRACE(returns);
            EXPECT_EQ(state.S, zolt::kStackTop);
            EXPECT_EQ(state.A, state.PC == 0x0207 ? 0x55 : 0xAA);
            EXPECT_EQ(state.X, returns / 2);  // the pairs counted so far
            ++returns;
        }
    }
    EXPECT_TRUE(enteredShow);
    EXPECT_TRUE(enteredDelay);
    EXPECT_GE(returns, 40);
    EXPECT_EQ(lowestS, 0x01F9);  // two return addresses and the saved A and X
}

}  // namespace
