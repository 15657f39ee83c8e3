#pragma once

class QWidget;

// What a tool window's launcher may ask of the main window. Launchers live beside their tools and
// the main window only connects its menu entries and buttons to them.
class ToolHost {
public:
    virtual ~ToolHost() = default;

    // The window a tool is shown over.
    virtual QWidget* toolParent() = 0;
    // Closes the main window's port, unless its communications were disabled.
    virtual void closeMainPort() = 0;
    // Sets the main port's line settings back to "19200,N,8,1".
    virtual void restoreMainPortSettings() = 0;
    // Scores the game again when one is loaded.
    virtual void rescoreLoadedGame() = 0;
    // Decodes the score record in ScoreBuffer into the player table, then zeroes the buffer.
    virtual void decodeScoreRecord() = 0;
};
