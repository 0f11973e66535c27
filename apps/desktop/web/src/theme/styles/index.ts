// The one style sheet of every window, in token-layer order.
import "./fonts.css";
import "./base.css";
import "./themes.css";
import "./palette.css";
import "./elements.css";
import "../../ui/ui.css";
