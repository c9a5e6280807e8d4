#include "speedmonitor.h"

void SpeedMonitor::addSample(const SpeedSample &sample)
{
    if (m_count == MaxSamples)
    {
        SpeedSample &oldest = m_samples[m_oldest];
        m_sum.download -= oldest.download;
        m_sum.upload -= oldest.upload;
        oldest = sample;
        m_oldest = (m_oldest + 1) % MaxSamples;
    }
    else
    {
        m_samples[(m_oldest + m_count) % MaxSamples] = sample;
        ++m_count;
    }

    m_sum.download += sample.download;
    m_sum.upload += sample.upload;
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
    m_sum = {};
    m_count = 0;
    m_oldest = 0;
}
