/*
 * Compares the one-line text of an envelope, byte for byte, with a literal.
 */
#include "bridge/records/render.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Render, EnvelopeAsTheLogLineShowsIt) {
    // Keys come out in byte order, not in the order given: discount, amount prints as amount,
    // discount, and K goes before k.
    struct Case {
        morva::records::jsonEntity envelope;
        const char* text;
    } cases[] = {
        {{"Purchase", 0, {{"discount", "0"}, {"amount", "100"}}},
         "{Purchase 0 map[amount:100 discount:0]}"},
        {{}, "{ 0 map[]}"},
        {{"Audit", -1, {}}, "{Audit -1 map[]}"},
        {{"M", INT32_MIN, {{"", ""}}}, "{M -2147483648 map[:]}"},
        {{"Покупка", 2, {{"k", "a b"}, {"K", "<v>"}}}, "{Покупка 2 map[K:<v> k:a b]}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::records::render(c.envelope), c.text);
    }
}

}  // namespace
