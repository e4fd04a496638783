// Package vsync holds the person set as a newer build might declare it.
package vsync

import this "gobvec/vsync"

// PersonSet with a field this build does not know, and most of ours left out.
type PersonSet struct {
	Version int64
	Roots   []this.RootEntry
	Mood    string
}
