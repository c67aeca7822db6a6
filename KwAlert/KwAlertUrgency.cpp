#include "KwAlert/KwAlertUrgency.h"
