#pragma once

// The line each benchmark prints per figure for bench/run-all, which gathers
// them into one table:
//   RESULT<TAB>subject<TAB>measure<TAB>figure<TAB>unit<TAB>reference<TAB>ratio<TAB>better[<TAB>target]
// The reference is measured in the same run; the ratio is figure / reference
// and "better" says whether a higher or a lower figure is the good side.
// The optional target is what the figure must reach: "ratio<=1.2" or
// "figure<=50" (also >=); bench/run-all says "missed" where it does not.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace BenchResult
{
    enum class Better
    {
        Higher,
        Lower
    };

    inline void report(const char *subject, const char *measure, const double figure, const char *unit
            , const double reference, const Better better, const char *target = nullptr)
    {
        const double ratio = (reference != 0) ? (figure / reference) : 0;
        std::printf("RESULT\t%s\t%s\t%.6g\t%s\t%.6g\t%.4g\t%s%s%s\n", subject, measure, figure, unit, reference, ratio
                , ((better == Better::Higher) ? "higher" : "lower"), (target ? "\t" : ""), (target ? target : ""));
        std::fflush(stdout);
    }

    inline double median(std::vector<double> values)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return (values.size() % 2) ? values[middle] : ((values[middle - 1] + values[middle]) / 2);
    }
}
