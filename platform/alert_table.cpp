/*
 * Keeps the fixed texts of the alerts, of the yes/no questions and of the file errors in lookup
 * tables, and turns an alert code, a question code or an error code into an AlertSpec that
 * PresentAlert shows. WarnAlert and FileAlert reach the one-button MyAlert, while Question and
 * DataRangeChangeAlert reach the two-button ConfirmAlert. Two hooks set from outside, a Wii Remote
 * count and a cursor reset, share one mutex. Question, DataRangeChangeAlert and FileAlert reset
 * the cursor through the hook before they show anything.
 */
#include "platform/alert_table.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace zm {

namespace {

// One alert: its code, title, message and the label of its single button; LookUpAlert scans these
// rows in order and takes the first row whose code matches.
struct Row {
  int code;
  const char* title;
  const char* text;
  const char* button;
};

// Texts that named a Mac facility name the one this program uses on Linux.
constexpr Row kAlertTable[] = {
    {1, "No Input Device!", "Can't open Configuration file since there no Input Device", "Cancel"},
    {2, "Unknown File Format", "Can't open Configuration file because it is unknown to zalMora!", "Cancel"},
    {3, "OS version not supported!", "zalMora v2 needs at least Linux 3.15 to function properly!", "OK"},
    {4, "File Error!", "zalMora can't open the selected file.", "Cancel"},
    {6, "File Error!", "zalMora can't open the selected file. Wrong file extension!", "Cancel"},
    {7, "Table Error!", "Unable to generate Table with the defined settings.", "Cancel"},
    {8, "Table Error!", "Unable to generate a Table with more than 65536 values.", "Cancel"},
    {9, "Patch List full!", "Unable to add a new Patch line to this Configuration.", "Cancel"},
    {10, "Removing not allowed!", "At least one Action should be in the Configuration.", "Cancel"},
    {11, "Removing not allowed!", "At least one Table should be in the Configuration.", "Cancel"},
    {12, "Removing not allowed!", "At least one Variable should be in the Configuration.", "Cancel"},
    {13, "Configuration sensor(s) not found!", "One or more of the used ISR's is/are missing.", "OK"},
    {14, "Patch List overflow!", "Unable to paste copied Patch lines into this State.", "Cancel"},
    {15, "Memory Allocation Error!", "zalMora suggests that you reboot your computer!", "OK"},
    {16, "FluidSynth Synth Init Error!", "zalMora is unable to start up the FluidSynth synth!", "OK"},
    {17, "Double Midi Precision alert!", "This only works with control numbers 0 - 31.", "OK"},
    {18, "Old Configuration converted!",
     "You may need to adjust some Actions. Saving your configuration file will update it to v2.1 file format.",
     "OK"},
    {19, "No numbers entered!",
     "Enter some numbers in the numbers input box,seperate with a comma and end with a semicolumn.", "OK"},
    {20, "Old Configuration converted!",
     "Saving your configuration file will update it to v2.5 file format.", "OK"},
    {23, "Configuration unreadable!", "This Configuration was created on another processor type machine.",
     "OK"},
    {24, "Old File Format",
     "You need to convert this file with the PowerPC version of zalMora, see manual addition.", "Cancel"},
    {25, "Only one Sensor allowed!",
     "In replace mode, only one sensor may be dragged onto an existing Patch.", "OK"},
    {26, "HID Sensor replace only!",
     "In replace mode, only Patches using HID sensors can have their instances replaced.", "OK"},
    {27, "OSC Initialization error!", "Initializing an OSC input port failed.", "OK"},
    {28, "Battery Low!", "The Battery of the Wii Remote might be empty soon.", "OK"},
    {29, "Error when connectig Wii!", "Try to reconnect", "OK"},
    {30, "Error when loading Wii framework!", "Wii functionality cant be provided", "OK"},
    {31, "Can't reduce amount of Wii Remotes!", "Only allowed when no Wii is connected.", "OK"},
    {33, "(Re)Initialized Wii Inquiry, but amount of Wii set to 0!",
     "To start inquiry increase amount in Preferences.", "OK"},
    {34, "Error when handling XML", "Is the Nodesmith.so plug-in installed?", "OK"},
    {35, "Wrong format!",
     "Number strings should be seperated with a comma and end with a semicolumn.", "OK"},
    {36, "Audio input is disabled!", "You will not be able to use any of the audio sensors....", "OK"},
    {38, "The | character is not allowed!",
     "This character will corrupt the xml file, so please choose another one.", "OK"},
    {39, "Maximum amount of Actions reached!", "You can not create another new Action.", "OK"},
};

// A question needs no button labels, since Question always offers "Yes" and "No"; question 1 is
// not listed here because it is built apart with its buttons the other way round.
struct QuestionRow {
  int code;
  const char* title;
  const char* text;
};

// Questions 2 to 9; a code missing here, other than 1, makes Question return false without showing
// anything.
constexpr QuestionRow kQuestions[] = {
    {2, "Quit zalMora.", "Do you want to save your work?"},
    {3, "Action is assigned", "The Action you want to delete is in use, continue?"},
    {4, "Table is assigned", "The Table you want to delete is in use, continue?"},
    {5, "Variable is assigned", "The Variable you want to delete is in use, continue?"},
    {6, "Timer is assigned", "The Timer you want to delete is used in a Patch/Action, continue?"},
    {7, "Replace Sensors",
     "Are you sure you want to replace all instances of the 'dropped on' sensor with the dragged one?"},
    {8, "OSC Messages have been assigned",
     "The OSC Message you want to delete is used in a Patch, continue?"},
    {9, "Change Input Settings",
     "The input settings of the last selected device have been changed. Do you want to save them?"},
};

// One file-system error code, negative, with the text FileAlert shows for it.
struct FileErrorRow {
  int error;
  const char* text;
};

// Every nonzero code FileErrorFromErrno returns has a row here, so an errno-based error never
// falls through to "Unknown Error!".
constexpr FileErrorRow kFileErrors[] = {
    {-124, "Server volume has been disconnected!"},
    {-123, "*Wrong volume type error!"},
    {-122, "Move into offspring error!"},
    {-121, "No free WDCB available!"},
    {-120, "Directory not found!"},
    {-61, "Write permission error!"},
    {-60, "Bad master directory block!"},
    {-59, "File system internal error!"},
    {-58, "Volume in question belongs to an external File System"},
    {-57, "This is not a Mac disk!"},
    {-56, "No such drive!"},
    {-55, "Drive volume already on-line!"},
    {-54, "File permissions error."},
    {-53, "Volume is not online (Ejected?)."},
    {-52, "File position error!"},
    {-51, "File reference number error!"},
    {-49, "File already open with with write permission!"},
    {-48, "Duplicate file name error!"},
    {-47, "File is busy!"},
    {-46, "Volume is locked!"},
    {-45, "File is Locked!"},
    {-44, "Disk is write protected!"},
    {-43, "File not found!"},
    {-42, "Too many files are open!"},
    {-41, "Memory full (open) or file won't fit (load)!"},
    {-40, "Tried to position to before start of file (r/w)!"},
    {-38, "File is not open!"},
    {-36, "I/O Error"},
    {-35, "No such Volume!"},
    {-34, "Disk Full!"},
    {-33, "Directory Full!"},
};

// Guards both hooks below; the setters and both readers take it.
std::mutex gHookMutex;
// Gives alert 32 the number of Wii Remotes to search; while it is empty the count is taken as 0.
std::function<int()> gWiiCount;
// Called before a question is shown; while it is empty nothing happens.
std::function<void()> gCursorReset;

// Copies the hook under the lock and calls it after the lock is released, so the hook may itself
// call SetCursorResetHook without blocking on the non-recursive mutex.
void ResetCursor() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gCursorReset;
  }
  if (hook) hook();
}

}  // namespace

// Replaces any earlier provider; passing an empty function brings alert 32 back to its count-of-0
// text.
void SetWiiRemoteCountProvider(std::function<int()> provider) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gWiiCount = std::move(provider);
}

// Replaces any earlier hook; passing an empty function turns the cursor reset off.
void SetCursorResetHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gCursorReset = std::move(hook);
}

// Alert 32 has no table row: its text is chosen when it is shown, from the provider's count, which
// is called while the mutex is held.
bool LookUpAlert(int code, AlertEntry* out) {
  if (code == kAlertWiiCount) {
    int count = 0;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      if (gWiiCount) count = gWiiCount();
    }
    // With no provider, or one that returns 0, the "set to 0" text is shown; any other count,
    // negative ones included, gets the "is connected" text.
    if (count == 0) {
      *out = {"Maximum amount of Wii Remotes is set to 0!",
              "To start the inquiry change the amount in the Preference.", "OK"};
    } else {
      *out = {"The set number of Wii Remotes is connected!",
              "To increase the amount check the zalMora Preferences.", "OK"};
    }
    return true;
  }
  // Codes with no row and no special case, such as 5 or 37, end with false and leave *out
  // untouched.
  for (const Row& r : kAlertTable) {
    if (r.code == code) {
      *out = {r.title, r.text, r.button};
      return true;
    }
  }
  return false;
}

// An unknown code shows nothing and returns the code itself, so WarnAlert(5) returns 5 and not a
// button item.
int WarnAlert(int code) {
  AlertEntry e;
  if (!LookUpAlert(code, &e)) return code;
  return MyAlert(e.title, e.text, e.button);
}

int WarnAlert(int code, std::string_view detail) {
  AlertEntry e;
  if (!LookUpAlert(code, &e)) return code;
  // A blank line separates the detail from the entry's text; an empty detail leaves the text as
  // the table has it.
  if (!detail.empty()) e.text += "\n\n" + std::string(detail);
  return MyAlert(e.title, e.text, e.button);
}

int MyAlert(std::string_view title, std::string_view text, std::string_view button) {
  AlertSpec spec;
  spec.kind = AlertKind::Caution;
  spec.title = title;
  spec.text = text;
  // An empty button label would give an alert with no button, so "OK" takes its place.
  spec.button1 = button.empty() ? "OK" : std::string(button);
  return PresentAlert(spec);
}

// button1 is the default item (1) and button2 the cancel item (2); nothing checks that either
// label is empty.
int ConfirmAlert(std::string_view title, std::string_view text, std::string_view defaultText,
                 std::string_view cancelText) {
  AlertSpec spec;
  spec.kind = AlertKind::Caution;
  spec.title = title;
  spec.text = text;
  spec.button1 = defaultText;
  spec.button2 = cancelText;
  return PresentAlert(spec);
}

bool Question(int code) {
  // Question 1 puts "Cancel" first as the default and "Yes" second, so here item 2 means "Yes",
  // and pressing Return (item 1) cancels.
  if (code == 1) {
    ResetCursor();
    return ConfirmAlert("Initialize Configuration",
                        "Are you sure that you want to initialize the current Configuration again?",
                        "Cancel", "Yes") == 2;
  }
  // For questions 2 to 9, "Yes" is item 1, so true means the user declined or did not answer.
  for (const QuestionRow& q : kQuestions) {
    if (q.code == code) {
      ResetCursor();
      // Not answered: the operation is abandoned, as with "No".
      const int item = ConfirmAlert(q.title, q.text, "Yes", "No");
      return item == 2 || item == kAlertNotAnswered;
    }
  }
  return false;
}

// A Note alert, unlike the Caution alerts above; items 1, 2 and 3 are "Save", "Cancel" and "Don't
// save", matching AlertKeyItem's Return, Esc and Ctrl+D.
int AskAlert(std::string_view title, std::string_view text) {
  AlertSpec spec;
  spec.kind = AlertKind::Note;
  spec.title = title;
  spec.text = text;
  spec.button1 = "Save";
  spec.button2 = "Cancel";
  spec.button3 = "Don't save";
  return PresentAlert(spec);
}

// Builds one message that names the tables first and the values after them. For example, with old
// range 127, new range 1023, one table and 25 values, the text lists the table, then 20 values and
// "... and 5 more", and the title is "Tables and values change!".
int DataRangeChangeAlert(int oldRange, int newRange, const std::vector<std::string>& tables,
                         const std::vector<std::string>& values, int otherValues) {
  std::string text =
      "With the data range " + std::to_string(newRange) + " in place of " + std::to_string(oldRange) + ", ";
  if (!tables.empty()) {
    text += "the curves of these tables change shape (their logarithmic and exponential segments follow the data "
            "range):\n";
    for (const std::string& name : tables) text += "\n" + name;
  }
  if (!values.empty()) {
    if (!tables.empty()) text += "\n\nAnd ";
    text += "these values become the nearest number the windows show at the new data range, which the engine then "
            "uses:\n";
    // Caps the listed values at kRangeAlertValueLines (20); the rest are only counted.
    const size_t listed = std::min(values.size(), static_cast<size_t>(kRangeAlertValueLines));
    for (size_t i = 0; i < listed; ++i) text += "\n" + values[i];
    if (values.size() > listed) text += "\n... and " + std::to_string(values.size() - listed) + " more";
    // otherValues is reported only inside the values part, so it shows nothing when values is
    // empty; exactly 1 gets the singular wording.
    if (otherValues > 0)
      text += "\n\n" + std::to_string(otherValues) +
              (otherValues == 1 ? " other value, a new action's default of a setting not in use now, changes as well."
                                : " other values, new actions' defaults of settings not in use now, change as well.");
  }
  ResetCursor();
  // Any non-empty values list gives a values title; only an empty one gives "Tables change
  // shape!".
  const char* title = values.empty() ? "Tables change shape!"
                                     : (tables.empty() ? "Values change!" : "Tables and values change!");
  // "OK" (1) goes ahead with the new range; "Go Back" (2) keeps the old one.
  return ConfirmAlert(title, text, "OK", "Go Back");
}

std::string FileErrorText(int error) {
  // Every code that is zero or positive, 0 included, gets the generic multiple-errors text; only
  // negative codes are looked up.
  if (error >= 0) return "Multiple File Errors!";
  for (const FileErrorRow& r : kFileErrors)
    if (r.error == error) return r.text;
  return "Unknown Error!";
}

int FileAlert(int error) {
  ResetCursor();
  return MyAlert("File Error!", FileErrorText(error), "OK");
}

// Return and Enter give item 1 and Esc gives item 2. Period and D need Ctrl (Command), so without
// it they choose nothing.
int AlertKeyItem(AlertKey key, bool command, const AlertSpec& spec) {
  int item = 0;
  switch (key) {
    case AlertKey::Return:
    case AlertKey::Enter: item = 1; break;
    case AlertKey::Escape: item = 2; break;
    case AlertKey::Period: item = command ? 2 : 0; break;
    case AlertKey::D: item = command ? 3 : 0; break;
    case AlertKey::Other: break;
  }
  // An item the alert does not have is never chosen: a stray Ctrl+D must not answer a question.
  if (item == 2 && spec.button2.empty()) return 0;
  if (item == 3 && spec.button3.empty()) return 0;
  return item;
}

// Groups several errno values under one code, for example ENOSPC and EDQUOT both give -34 and so
// "Disk Full!". Any errno not listed gives -36, "I/O Error".
int FileErrorFromErrno(int errnum) {
  switch (errnum) {
    case 0: return 0;
    case ENOENT: return -43;
    case ENOTDIR: return -120;
    case EACCES:
    case EPERM: return -54;
    case EROFS: return -44;
    case ENOSPC:
    case EDQUOT: return -34;
    case EMFILE:
    case ENFILE: return -42;
    case EEXIST:
    case ENOTEMPTY: return -48;
    case EBUSY:
    case ETXTBSY: return -47;
    case ENOMEM:
    case EFBIG: return -41;
    case EBADF: return -51;
    case ESPIPE:
    case EINVAL: return -52;
    case ENODEV:
    case ENXIO: return -53;
    case EXDEV: return -122;
    default: return -36;
  }
}

}  // namespace zm
