#pragma once

// How strongly an alert asks for the user's attention.
enum class KwAlertUrgency { none, normalRequestAttention, urgentRequestAttention, bringToFront };
