#include "FakeView.h"
#include "RecordingMessages.h"
