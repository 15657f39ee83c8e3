#pragma once

class QDialog;

// For tool windows whose Esc key means nothing. A dialog takes Esc for Cancel and hides itself,
// and hiding a tool window ends the transfer that runs in it.
void ignoreEscapeKey(QDialog& dialog);
