#pragma once

// Where the wizard flow stands: the Next button starts the download, then pauses and
// resumes it. The button's text follows from this, never the other way round.
enum class FlowState { Welcome, Downloading, Paused };

// Where the transfer stands, as far as the taskbar button and the power request tell it apart.
enum class TransferPhase { NotStarted, FetchingChecksum, Receiving, WaitingToRetry, Failed, HandedOff };
