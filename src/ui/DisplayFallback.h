#pragma once

#include <QString>

// Which platform Qt starts the window on. A scheduled job often inherits a
// display that is gone (a closed desktop session, an ssh session's
// forwarded display, sudo keeping DISPLAY): opening it would abort the
// program before it captured anything. Running without a screen (Qt's
// minimal platform) is therefore the last platform Qt tries; with no
// display named at all it is the only one.
class DisplayFallback {
public:
    // Before the application object is made (it reads the environment and
    // the command line as Qt will). A platform given with -platform is
    // Qt's to honour as it is.
    static DisplayFallback Choose(int argc, char **argv);

    // After: logs "no display at <name>; running offscreen" where Qt had to
    // fall back. True when it did.
    bool ReportFallback() const;

    bool MayFallBack() const { return !m_display.isEmpty(); }

private:
    QString m_display; // the display that running without a screen stands in for, empty if none
};
