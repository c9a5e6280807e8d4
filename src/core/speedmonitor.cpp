/*
 * Keeps a ring buffer of recent speeds together with their running sums. addSample() updates both,
 * and average() needs just the sums and the count.
 */
#include "speedmonitor.h"

void SpeedMonitor::addSample(const SpeedSample &sample)
{
    const bool isZero = (sample.download == 0) && (sample.upload == 0);
    // Every sample held so far is zero: only where the window stands counts.
    if (!m_samples && isZero)
    {
        // The position moves on even without storage, so an array created later lines up with the
        // window.
        if (m_count == MaxSamples)
            m_oldest = (m_oldest + 1) % MaxSamples;
        else
            ++m_count;
        return;
    }
    // make_unique zero-initializes the array, which gives the zero samples counted earlier their
    // correct values.
    if (!m_samples)
        m_samples = std::make_unique<std::array<SpeedSample, MaxSamples>>();

    std::array<SpeedSample, MaxSamples> &samples = *m_samples;
    if (m_count == MaxSamples)
    {
        // In a full window the oldest slot is also the next to be written, so its values must
        // leave the sums before it is overwritten.
        SpeedSample &oldest = samples[m_oldest];
        m_sum.download -= oldest.download;
        m_sum.upload -= oldest.upload;
        oldest = sample;
        m_oldest = (m_oldest + 1) % MaxSamples;
    }
    else
    {
        samples[(m_oldest + m_count) % MaxSamples] = sample;
        ++m_count;
    }

    m_sum.download += sample.download;
    m_sum.upload += sample.upload;

    // Rates are never negative: a zero sum is a window of zeros again.
    if ((m_sum.download == 0) && (m_sum.upload == 0))
        m_samples.reset();
}

SpeedSampleAvg SpeedMonitor::average() const
{
    if (m_count == 0)
        return {};

    const double factor = 1.0 / m_count;
    return {(static_cast<double>(m_sum.download) * factor), (static_cast<double>(m_sum.upload) * factor)};
}

void SpeedMonitor::reset()
{
    m_samples.reset();
    m_sum = {};
    m_count = 0;
    m_oldest = 0;
}
