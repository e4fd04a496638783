// What the page takes from the editor packages; the bundle holds these and their dependencies.
export {Annotation, Compartment, EditorSelection, EditorState, StateEffect, StateField, Transaction} from "@codemirror/state";
export {Decoration, EditorView, MatchDecorator, ViewPlugin, WidgetType, drawSelection, highlightActiveLine, keymap, placeholder} from "@codemirror/view";
export {defaultKeymap, history, historyKeymap, indentWithTab} from "@codemirror/commands";
export {HighlightStyle, bracketMatching, indentOnInput, syntaxHighlighting, syntaxTree} from "@codemirror/language";
export {markdown, markdownLanguage} from "@codemirror/lang-markdown";
export {highlightSelectionMatches, search, searchKeymap} from "@codemirror/search";
export {tags} from "@lezer/highlight";
