#pragma once

#include <array>
#include <memory>

#include <QtGlobal>

// One measurement, in bytes per second.
struct SpeedSample
{
    qint64 download = 0;
    qint64 upload = 0;
};

struct SpeedSampleAvg
{
    double download = 0;
    double upload = 0;
};

// Moving average over the latest samples. Running sums keep the average's
// cost independent of the number of samples. The samples are kept only while
// one of them is not zero: most monitors (one per torrent) watch idle
// torrents, and a window of zeros needs no storage to be averaged.
class SpeedMonitor
{
public:
    static constexpr int MaxSamples = 30;

    void addSample(const SpeedSample &sample);
    SpeedSampleAvg average() const;
    void reset();

private:
    std::unique_ptr<std::array<SpeedSample, MaxSamples>> m_samples;
    int m_count = 0;
    int m_oldest = 0;
    SpeedSample m_sum;
};
