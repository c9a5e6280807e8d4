/*
 * Quits, joins and then frees a thread, because destroying a running QThread aborts the program.
 */
#include "threaddeleter.h"

#include <QThread>

void Utils::ThreadDeleter::operator()(QThread *thread) const
{
    if (!thread)
        return;

    thread->quit();
    thread->wait();
    delete thread;
}
