#pragma once

#include <QtGlobal>

// How many bytes the system has received on a connected socket that have not
// been read from it yet, asked without waiting; -1 if the system cannot tell.
qint64 BytesWaitingInSystem(qintptr descriptor);
