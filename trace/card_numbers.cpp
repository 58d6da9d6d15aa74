/*
 * Replaces the middle digits of card numbers in a text with asterisks, so that the text keeps its
 * length. The text is cut into chains of digit groups joined by single separators, and each chain
 * is searched for runs of whole groups that have a card number's length and pass the Luhn check.
 * Detection reads the untouched input while masking writes into a copy of the same length, so a
 * group's offsets hold for both.
 */
#include "trace/card_mask.hpp"

#include <vector>

namespace morva::trace {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSeparator(char c) {
    return c == ' ' || c == '-';
}

// Offsets into the text, with end one past the last digit.
struct Group {
    std::size_t begin;
    std::size_t end;
};

constexpr std::size_t shortestNumber = 13;
constexpr std::size_t longestNumber = 19;
constexpr std::size_t keptInFront = 6;
constexpr std::size_t keptAtEnd = 4;

// Digits of groups [first, last] without their separators.
std::string digitsOf(std::string_view text, const std::vector<Group>& groups, std::size_t first,
                     std::size_t last) {
    std::string digits;
    for (std::size_t g = first; g <= last; ++g) {
        digits.append(text.substr(groups[g].begin, groups[g].end - groups[g].begin));
    }
    return digits;
}

void maskGroups(std::string& out, const std::vector<Group>& groups, std::size_t first,
                std::size_t last, std::size_t digitCount) {
    std::size_t seen = 0;
    for (std::size_t g = first; g <= last; ++g) {
        for (std::size_t i = groups[g].begin; i < groups[g].end; ++i, ++seen) {
            // seen runs on across groups and skips separators. With 16 digits, positions 0 to 5
            // and 12 to 15 stay, because 12 + 4 is no longer below 16.
            if (seen >= keptInFront && seen + keptAtEnd < digitCount) {
                out[i] = '*';
            }
        }
    }
}

// Masks the card numbers among one chain of digit groups.
void maskChain(std::string& out, std::string_view text, const std::vector<Group>& groups) {
    std::size_t first = 0;
    while (first < groups.size()) {
        std::size_t digitCount = 0;
        // groups.size() stands for "no card number starts here".
        std::size_t bestLast = groups.size();
        std::size_t bestCount = 0;
        for (std::size_t last = first; last < groups.size(); ++last) {
            digitCount += groups[last].end - groups[last].begin;
            // The count only grows with further groups, so no longer run can fit either.
            if (digitCount > longestNumber) {
                break;
            }
            if (digitCount >= shortestNumber && passesLuhn(digitsOf(text, groups, first, last))) {
                // A later hit replaces an earlier one, so the longest run wins.
                bestLast = last;
                bestCount = digitCount;
            }
        }
        if (bestLast == groups.size()) {
            // Only one group is given up, so a number behind an unrelated leading group is still
            // found.
            ++first;
            continue;
        }
        maskGroups(out, groups, first, bestLast, bestCount);
        first = bestLast + 1;
    }
}

}  // namespace

// Expects digits only. Counted from the right, every second digit is doubled; an empty text fails
// although its sum is 0.
bool passesLuhn(std::string_view digits) {
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (doubled) {
            d *= 2;
            if (d > 9) {
                // Same as adding the two digits: 8 gives 16, and 16 - 9 = 7 = 1 + 6.
                d -= 9;
            }
        }
        sum += d;
        doubled = !doubled;
    }
    return !digits.empty() && sum % 10 == 0;
}

std::string maskCardNumbers(std::string_view text) {
    std::string out(text);
    std::vector<Group> groups;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        groups.clear();
        for (;;) {
            const std::size_t begin = i;
            while (i < text.size() && isDigit(text[i])) {
                ++i;
            }
            groups.push_back({begin, i});
            // A separator joins two groups only with a digit right behind it, so two blanks or a
            // trailing dash end the chain.
            if (i + 1 < text.size() && isSeparator(text[i]) && isDigit(text[i + 1])) {
                ++i;
                continue;
            }
            break;
        }
        maskChain(out, text, groups);
    }
    return out;
}

std::string maskCardData(std::string_view text) {
    // The members go first, so that their reported lengths are counted from the values as written.
    return maskCardNumbers(maskSecretMembers(text));
}

}  // namespace morva::trace
