#pragma once

// Qt's own messages (warnings of its plugins and classes) become lines of
// the program's log, in Qt's wording after the log's time stamp, one line
// for each line of the message. Call once, before the application object.
void LogQtMessages();

// While the platform starts on a display that may be gone, Qt's messages
// about its platform plugins are held back; once it has started, they are
// either logged after all or dropped, where the program says in one line of
// its own what came of it.
void HoldPlatformMessages();
void ReleasePlatformMessages(bool drop);
