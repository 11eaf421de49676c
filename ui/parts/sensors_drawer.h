// The Sensors drawer: popup 'FbMJ' 9500 and the source browsers it shows, their models, their
// value refresh on the GUI timer and the popup items enabled by what exists. GUI thread.
#pragma once

namespace zm {

class SourceBrowserModel;
class WindowPart;

WindowPart& SensorsDrawerPart();

// The model of popup item 1..8 (null for the timer list and before Install).
SourceBrowserModel* SourceBrowserModelForItem(int item);
// Shows the browser of popup item 1..8 (gSourceSelect); other values change nothing.
void SetInputBrowser(int item);
// Popup items enabled by what exists; a shown item that went away falls back to HID.
void EnableSourceKinds();
// Opens row `id` of the browser of popup item 1..8 as the user's click on its triangle does (its
// values are then polled and shown).
void OpenSourceRow(int item, int id);

}  // namespace zm
