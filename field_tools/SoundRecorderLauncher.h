#pragma once

class ToolHost;

// Tools > Sound Recorder: the recorder window, unloaded once closed; the main port's line
// settings are then set back to the base station's.
void showSoundRecorder(ToolHost& host);
