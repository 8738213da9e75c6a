// Seeded random recurrence rules over every part, for the expansion's differential tests.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/calendar/ical/civil.h"
#include "unit/ical/wall_text.h"

using namespace ical;

struct Generated {
    std::string rule;
    std::string start;  // YYYYMMDD or YYYYMMDDTHHMMSS
};

class RuleGenerator {
  public:
    // Rules finer than a day get every part when `everyPart`, else only those that exclude a few
    // days at most (libical walks through every period they exclude, one at a time).
    RuleGenerator(uint32_t seed, int64_t firstYear, int64_t lastYear, bool everyPart)
        : random_(seed), firstYear_(firstYear), lastYear_(lastYear), everyPart_(everyPart) {}

    Generated next() {
        static const char* freqs[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                      "WEEKLY",   "MONTHLY",  "YEARLY"};
        static const int freqWeights[] = {3, 5, 8, 20, 20, 22, 22};
        int freq = std::discrete_distribution<int>(std::begin(freqWeights),
                                                   std::end(freqWeights))(random_);
        bool isDate = freq >= 3 && chance(0.3);
        std::string rule = std::string("FREQ=") + freqs[freq];
        if (chance(0.3)) rule += ";INTERVAL=" + std::to_string(uniform(2, 5));
        int64_t startDay =
            uniform(daysFromCivil(firstYear_, 1, 1), daysFromCivil(lastYear_, 12, 31));
        int64_t startWall = startDay * secondsPerDay;
        if (!isDate)
            startWall +=
                uniform(0, 23) * 3600 + uniform(0, 59) * 60 + (chance(0.3) ? uniform(0, 59) : 0);
        if (chance(0.35))
            rule += ";COUNT=" + std::to_string(uniform(1, 30));
        else if (chance(0.3)) {
            int64_t until = startWall + uniform(0, 3 * 366) * secondsPerDay * (freq >= 3 ? 1 : 0) +
                            uniform(0, 5 * 86400);
            bool untilDate = isDate || chance(0.3);
            rule += ";UNTIL=" + textOfWall(until, untilDate);
        }
        // An HOURLY rule gets one day part at most, a MINUTELY one BYDAY alone, unless
        // `everyPart`.
        size_t before = rule.size();
        auto dayPart = [&](bool allowed, auto add) {
            bool fine = freq < 3 && !everyPart_;
            if (!allowed || (fine && (freq < 2 || rule.size() != before))) return;
            add();
        };
        dayPart(true, [&] { list(rule, "BYMONTH", 0.3, 1, 12, false); });
        // libical walks its daily and finer rules to its last year for negative days, finding none.
        bool negatives = freq > 3 || everyPart_;
        dayPart(freq != 4, [&] { list(rule, "BYMONTHDAY", 0.3, 1, 31, negatives); });
        dayPart(freq == 6 || freq < 3, [&] { list(rule, "BYYEARDAY", 0.15, 1, 366, negatives); });
        dayPart(freq == 6, [&] { list(rule, "BYWEEKNO", 0.15, 1, 53, true); });
        if ((freq > 0 || everyPart_) && (freq != 2 || everyPart_ || rule.size() == before) &&
            chance(0.45))
            rule += ";BYDAY=" + weekdays(freq == 5 ? 5 : freq == 6 ? 53 : 0);
        if (!isDate) {
            list(rule, "BYHOUR", 0.3, 0, 23, false);
            list(rule, "BYMINUTE", 0.25, 0, 59, false);
            list(rule, "BYSECOND", 0.15, 0, 59, false);
        }
        // libical takes seconds over some BYSETPOS rules.
        if (rule.find(";BY") != std::string::npos)
            list(rule, "BYSETPOS", everyPart_ ? 0.2 : 0.07, 1, 8, true);
        if (chance(0.25)) rule += std::string(";WKST=") + weekdayNames[uniform(0, 6)];
        return {rule, textOfWall(startWall, isDate)};
    }

  private:
    static constexpr const char* weekdayNames[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    int64_t uniform(int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random_);
    }

    // A part with one to four values, ascending, the negative ones first, as libical keeps them.
    void list(std::string& rule, const char* name, double p, int low, int high, bool negatives) {
        if (!chance(p)) return;
        std::vector<int> values;
        for (int i = uniform(1, 4); i > 0; --i) {
            int value = int(uniform(low, high));
            if (negatives && chance(0.3)) value = -value;
            values.push_back(value);
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        rule += std::string(";") + name + "=";
        for (size_t i = 0; i < values.size(); ++i)
            rule += (i ? "," : "") + std::to_string(values[i]);
    }

    // One to three weekdays, none twice (libical lists a repeated one twice).
    std::string weekdays(int largestOrdinal) {
        std::vector<std::string> days;
        for (int i = uniform(1, 3); i > 0; --i) {
            std::string day;
            if (largestOrdinal && chance(0.4)) {
                int ordinal = int(uniform(1, std::min(largestOrdinal, chance(0.8) ? 5 : 53)));
                day = std::to_string(chance(0.3) ? -ordinal : ordinal);
            }
            day += weekdayNames[uniform(0, 6)];
            if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
        }
        std::string text;
        for (const std::string& day : days)
            text += (text.empty() ? "" : ",") + day;
        return text;
    }

    std::mt19937 random_;
    int64_t firstYear_, lastYear_;
    bool everyPart_;
};
