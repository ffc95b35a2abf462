/*
 * Checks that one result type serves both the link layer's Outcome and the history store's
 * StoreResult. Each holds either a value or an error, converts to false when it holds an error,
 * and exposes that error through error().
 */
#include "core/base/expected.h"

#include <gtest/gtest.h>

#include <string>

#include "core/history/store_result.h"
#include "core/protocol/instrument_error.h"

namespace rx350 {
namespace {

TEST(Expected, HoldsEitherTheValueOrTheErrorOfBothCallers) {
    const link::Outcome<int> value = 7;
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);

    // A bare fault and a fault with the length that came both make the instrument's error.
    const link::Outcome<int> fault = link::Fault::NoAnswer;
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error().fault, link::Fault::NoAnswer);
    const link::Outcome<int> wrong = link::InstrumentError{link::Fault::WrongLength, 12};
    EXPECT_EQ(wrong.error().received, 12u);

    const history::StoreResult<std::string> stored = std::string("row");
    EXPECT_EQ(stored->size(), 3u);
    const history::StoreResult<std::string> failed =
        history::StoreError{history::StoreFault::Full, "disk full"};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().fault, history::StoreFault::Full);
}

// Outcome<> and StoreResult<>, which carry no value type, default-construct as success. Assigning
// an error makes them false.
TEST(Expected, NothingButSuccessIsTheDefault) {
    const link::Outcome<> done;
    EXPECT_TRUE(done.has_value());
    const history::StoreResult<> refused = history::StoreError{history::StoreFault::Refused, "x"};
    EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace rx350
