/*
 * Holds the build identifier, the start banner and the service configuration to literal texts.
 */
#include "cmd/common/banner.hpp"
#include "cmd/common/entry_point.hpp"

#include <gtest/gtest.h>

namespace {

// Later dots stay: 2.7.0.1.2021 loses those after 2, 7 and 0 and keeps the one before 2021. Fewer
// than three dots, or none, is no error.
TEST(Banner, FirstThreeDotsOfTheBuildIdentifierAreRemoved) {
    struct Case {
        const char* raw;
        const char* shown;
    };
    const Case cases[] = {
        {"27012021", "27012021"},
        {"27.01.2021", "27012021"},
        {"2.7.0.1.2021", "2701.2021"},
        {"...", ""},
        {"", ""},
        {"1.2.3.4.5", "1234.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::cmd::buildIdentifier(c.raw), c.shown) << c.raw;
    }
}

// The banner strips the identifier itself, so both spellings of the build end as 27012021.
TEST(Banner, TextOfBothPrograms) {
    EXPECT_EQ(morva::cmd::bannerText("ethernet", "27.01.2021"),
              "\nDravenko generic ECR ethernet application\nfor JSON-based protocol build "
              "27012021\n\n");
    EXPECT_EQ(morva::cmd::bannerText("USB/COM", "27012021"),
              "\nDravenko generic ECR USB/COM application\nfor JSON-based protocol build "
              "27012021\n\n");
}

TEST(Banner, ServiceConfiguration) {
    auto config = morva::cmd::serviceConfig();
    EXPECT_EQ(config.name, "Tarnel");
    EXPECT_EQ(config.displayName, "Tarnel");
    EXPECT_EQ(config.description, "Dravenko generic POS driver.");
}

}  // namespace
