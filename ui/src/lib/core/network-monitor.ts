import { toast } from '$lib/shared/toast';
import { notifySystem } from './system-notification';

/** Tells the user when the connection drops and when it returns; returns the function that stops watching. */
export function watchNetwork(win: Window = window): () => void {
  const online = () => {
    toast.success('Network Restored', "You're back online");
    void notifySystem('Network Restored', "You're back online");
  };
  const offline = () => {
    toast.warning('Network Lost', "You're offline — some features may be unavailable");
    void notifySystem('Network Lost', "You're offline — some features may be unavailable");
  };
  win.addEventListener('online', online);
  win.addEventListener('offline', offline);
  return () => {
    win.removeEventListener('online', online);
    win.removeEventListener('offline', offline);
  };
}
